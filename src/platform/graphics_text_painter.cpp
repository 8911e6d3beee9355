/*
 * Draws console cells as font glyphs straight into the pixels of the graphics screen. Painting a
 * cell asks for its own rows alone, while scrolling takes the whole pixel array; both write past
 * the drawing methods and so count the change themselves.
 */
#include "platform/graphics_text_painter.h"

#include <algorithm>

#include "platform/console_font.h"

namespace ddv {

static_assert(kColumns * kGlyphWidth == kGraphicsWidth && kRows * kGlyphHeight == kGraphicsHeight,
              "the text cells must fill the graphics screen exactly");

void GraphicsTextPainter::paint(int row, int column, Cell cell) {
  // Through unsigned char, codes above 127 stay positive and index the table's upper half.
  const auto glyph = static_cast<std::size_t>(static_cast<unsigned char>(cell.ch)) * kGlyphHeight;
  // Rows and columns count from 1: column 80 starts at pixel 632.
  const int left = (column - 1) * kGlyphWidth;
  const int top = (row - 1) * kGlyphHeight;
  // Only the cell's rows: the status rows above the plot leave the plot's drawing kept back.
  std::uint8_t* rows = graphics_.rows(top, top + kGlyphHeight - 1);
  for (int y = 0; y < kGlyphHeight; ++y) {
    const std::uint8_t bits = kConsoleFont[glyph + static_cast<std::size_t>(y)];
    std::uint8_t* line = rows + y * kGraphicsWidth + left;
    for (int x = 0; x < kGlyphWidth; ++x) line[x] = (bits & (0x80 >> x)) != 0 ? cell.colour : 0;
  }
  graphics_.touch();
}

void GraphicsTextPainter::scrollUp() {
  // Fetching all pixels first draws the steps kept back, so they move up with the text.
  Graphics::Pixels& pixels = graphics_.pixels();
  const std::size_t rowBytes = static_cast<std::size_t>(kGlyphHeight * kGraphicsWidth);
  std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes), pixels.end(), pixels.begin());
  std::fill(pixels.end() - static_cast<std::ptrdiff_t>(rowBytes), pixels.end(), 0);
  graphics_.touch();
}

void GraphicsTextPainter::clear() { graphics_.clear(); }

void GraphicsTextPainter::paintAll(const Console& console) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column)
      paint(row, column, console.cell(row, column));
  }
}

}  // namespace ddv
