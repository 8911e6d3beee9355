/*
 * Checks what a test expects to see against both the console's cells and the framebuffer's pixels.
 * showsText compares characters and colours first and, given graphics, goes on through textShows
 * to cellShows, which redraws the glyph from the font in its head and compares it pixel by pixel.
 * Rows and columns count from 1, pixels from 0.
 */
#include "support/screen_probe.h"

#include "platform/console_font.h"

namespace ddv::test {

bool cellShows(const Graphics& graphics, int row, int column, char ch, int colour) {
  // The cast to unsigned char keeps codes above 127 from giving a negative index. 'A' is 65, so
  // its rows start at 65 * 14 = 910.
  const auto glyph = static_cast<std::size_t>(static_cast<unsigned char>(ch)) * kGlyphHeight;
  for (int y = 0; y < kGlyphHeight; ++y) {
    const std::uint8_t bits = kConsoleFont[glyph + static_cast<std::size_t>(y)];
    for (int x = 0; x < kGlyphWidth; ++x) {
      // Bit 7 is the leftmost pixel; a clear bit must show colour 0, so leftovers in the
      // background fail too.
      const int expected = (bits & (0x80 >> x)) != 0 ? colour : 0;
      if (graphics.pixel((column - 1) * kGlyphWidth + x, (row - 1) * kGlyphHeight + y) !=
          expected) {
        return false;
      }
    }
  }
  return true;
}

bool textShows(const Graphics& graphics, int row, int column, const std::string& text, int colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!cellShows(graphics, row, column + static_cast<int>(i), text[i], colour)) return false;
  }
  return true;
}

::testing::AssertionResult showsText(const Console& console, const Graphics* graphics, int row,
                                     int column, const std::string& text, int colour) {
  std::string found;
  bool same = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int at = column + static_cast<int>(i);
    // Leave before asking the console for a cell beyond the row.
    if (at > kColumns) return ::testing::AssertionFailure() << "'" << text << "' runs off the row";
    const Cell& cell = console.cell(row, at);
    found += cell.ch;
    // Go on after a mismatch, so that the message can quote the full text found.
    same = same && cell.ch == text[i] && cell.colour == colour;
  }
  if (!same) {
    return ::testing::AssertionFailure()
           << "row " << row << ", column " << column << " holds '" << found << "' in colour "
           << int{console.cell(row, column).colour} << ", not '" << text << "' in colour "
           << colour;
  }
  if (graphics != nullptr && !textShows(*graphics, row, column, text, colour)) {
    return ::testing::AssertionFailure() << "'" << text << "' at row " << row << ", column "
                                         << column << " is not painted in colour " << colour;
  }
  return ::testing::AssertionSuccess();
}

int countColour(const Graphics& graphics, int x1, int y1, int x2, int y2, int colour) {
  int count = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) count += graphics.pixel(x, y) == colour ? 1 : 0;
  }
  return count;
}

}  // namespace ddv::test
