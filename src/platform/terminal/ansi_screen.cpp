#include "platform/terminal/ansi_screen.h"

#include <algorithm>

namespace ddv {
namespace {

constexpr const char* kEscape = "\x1b[";

// The PC colours 0-15 in ANSI numbering: black, blue, green, cyan, red, magenta, brown,
// light grey, then the bright eight in the same order.
constexpr std::array<int, 16> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::string foreground(int pcColour) {
  const int ansi = ansiColour(pcColour);
  return std::to_string(ansi < 8 ? 30 + ansi : 90 + ansi - 8);
}

// A terminal shows only printable ASCII safely; anything else on the screen shows as "?".
char shownChar(char ch) { return ch >= 0x20 && ch <= 0x7e ? ch : '?'; }

std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
}

}  // namespace

int ansiColour(int pcColour) { return kAnsiOfPc[static_cast<std::size_t>(pcColour & 15)]; }

std::string colourSequence(int pcColour) {
  return std::string(kEscape) + "0;40;" + foreground(pcColour) + "m";
}

void AnsiScreen::moveTo(std::string& out, int row, int column) {
  out += kEscape + std::to_string(row) + ";" + std::to_string(column) + "H";
  row_ = row;
  column_ = column;
}

std::string AnsiScreen::frame(const Console& console, bool showCursor) {
  std::string out;
  if (!valid_) {
    out += std::string(kEscape) + "0m" + kEscape + "2J";
    colour_ = -1;
    row_ = 0;
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = console.cell(r, c);
      Cell& drawn = drawn_[cellIndex(r, c)];
      if (valid_ && drawn == cell) continue;
      if (row_ != r || column_ != c) moveTo(out, r, c);
      if (colours_ && colour_ != cell.colour) {
        out += colourSequence(cell.colour);
        colour_ = cell.colour;
      }
      out += shownChar(cell.ch);
      drawn = cell;
      // After the last column the terminal's wrap is pending: where the cursor goes next
      // differs between terminals, so the next cell is always reached by a move.
      if (c < kColumns) {
        column_ = c + 1;
      } else {
        row_ = 0;
      }
    }
  }
  valid_ = true;
  if (showCursor) {
    const int column = std::min(console.column(), kColumns);
    if (row_ != console.row() || column_ != column) moveTo(out, console.row(), column);
    if (cursorShown_ != 1) out += std::string(kEscape) + "?25h";
  } else if (cursorShown_ != 0) {
    out += std::string(kEscape) + "?25l";
  }
  cursorShown_ = showCursor ? 1 : 0;
  return out;
}

std::string colouredScreenText(const Console& console, bool colours) {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    const std::size_t length = console.rowText(r).size();
    int colour = -1;
    for (std::size_t c = 1; c <= length; ++c) {
      const Cell& cell = console.cell(r, static_cast<int>(c));
      if (colours && cell.colour != colour) {
        colour = cell.colour;
        out += std::string(kEscape) + "0;" + foreground(colour) + "m";
      }
      out += shownChar(cell.ch);
    }
    if (colour != -1) out += std::string(kEscape) + "0m";
    out += "\n";
  }
  return out;
}

}  // namespace ddv
