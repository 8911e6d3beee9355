# Shared by the window tests (sourced, not run): screenshots of the program's window (xwd)
# read pixel by pixel. `shoot` takes one into shot.xwd and sets width and height; the
# other functions take framebuffer coordinates (640 x 350) or text cells (80 x 25).

width=0
height=0
shoot() {
  xwd -name deduvidiro -silent >shot.xwd 2>/dev/null || return 1
  read -r width height < <(convert shot.xwd -format '%w %h\n' info:)
}

# The window pixels that show the framebuffer's pixels x1..x2, y1..y2: the 640 x 350
# pixels are stretched over the whole 4:3 window, each window pixel showing the
# framebuffer pixel under its centre.
first() {  # first PIXEL SIZE WINDOW_SIZE: ceil((2 * pixel * window - size) / (2 * size))
  local a=$((2 * $1 * $3 - $2)) b=$((2 * $2))
  echo $(((a + b - 1) / b))
}
crop() {
  local left top right bottom
  left=$(first "$1" 640 "$width")
  top=$(first "$2" 350 "$height")
  right=$(($(first $(($3 + 1)) 640 "$width") - 1))
  bottom=$(($(first $(($4 + 1)) 350 "$height") - 1))
  echo "$((right - left + 1))x$((bottom - top + 1))+$left+$top"
}

# The colours in that area, as sorted RRGGBB, and how often one of them occurs.
colours() {
  convert shot.xwd -crop "$(crop "$@")" -format %c histogram:info: |
    sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//'
}
count() {
  convert shot.xwd -crop "$(crop "$1" "$2" "$3" "$4")" -format %c histogram:info: |
    awk -v colour="#$5" 'index($0, colour) && !found { sub(/:.*/, ""); print $1 + 0; found = 1 }
      END { if (!found) print 0 }'
}

black=000000 blue=0000AA green=00AA00 cyan=00AAAA red=AA0000 grey=AAAAAA yellow=FFFF55
white=FFFFFF

# Text of `length` characters from (row, column): its cells hold these colours only.
text() {
  local row=$1 column=$2 length=$3
  shift 3
  colours $(((column - 1) * 8)) $(((row - 1) * 14)) $(((column + length - 1) * 8 - 1)) \
    $((row * 14 - 1))
}
