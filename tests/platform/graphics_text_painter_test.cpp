/*
 * Checks that text printed on the console turns up in the framebuffer as glyph pixels, in the
 * right cell and colour, once graphics mode is on. The fixture joins a headless display to a
 * Platform, so the painter tests print through io.console and then count or compare pixels in
 * io.graphics. Text reaches the pixels only after enterGraphics, and the last test holds that
 * down. Cells are 8 by 14 pixels, counted from row 1 and column 1.
 */
#include "platform/graphics_text_painter.h"

#include <gtest/gtest.h>

#include "platform/console_font.h"
#include "platform/platform.h"
#include "platform/script/headless_display.h"
#include "support/screen_probe.h"

namespace ddv {
namespace {

using test::cellShows;
using test::countColour;
using test::textShows;

// The glyphs come from a real font: letters differ and have ink, a blank has none.
TEST(ConsoleFont, HasDistinctGlyphsForLettersAndNoInkForBlank) {
  // The font holds kGlyphHeight bytes for each character code, one code after another. The cast
  // keeps codes above 127 from turning into negative offsets where char is signed.
  const auto glyph = [](char ch) {
    const auto at = kConsoleFont.begin() + static_cast<unsigned char>(ch) * kGlyphHeight;
    return std::vector<std::uint8_t>(at, at + kGlyphHeight);
  };
  EXPECT_EQ(glyph(' '), std::vector<std::uint8_t>(kGlyphHeight, 0));
  for (char ch : std::string("AOo0#%")) {
    EXPECT_NE(glyph(ch), glyph(' ')) << ch;
  }
  EXPECT_NE(glyph('O'), glyph('0'));
  EXPECT_NE(glyph('l'), glyph('1'));
}

class PainterTest : public ::testing::Test {
 protected:
  // Must stand before io: members are constructed in this order and destroyed in reverse, so the
  // display outlives the Platform built on it.
  HeadlessDisplay display;
  Platform io{display};
};

TEST_F(PainterTest, EnteringGraphicsPaintsTheScreenAsItStands) {
  io.console.locate(22, 3);
  io.console.setColour(14);
  io.console.print("Title");
  io.enterGraphics();
  EXPECT_TRUE(textShows(io.graphics, 22, 3, "Title", 14));
  // Entering graphics sets the console colour to 15, while text already on the screen keeps its
  // own, here 14.
  EXPECT_EQ(io.console.colour(), 15);
}

TEST_F(PainterTest, PaintsEachCharacterInItsColourInItsCell) {
  io.enterGraphics();
  io.console.locate(3, 5);
  io.console.setColour(14);
  io.console.print("A");
  io.console.setColour(2);
  io.console.print("g");
  // Printing in the very last cell must not scroll; a scroll would lift the A and g out of row 3
  // and fail the checks below.
  io.console.locate(25, 80);
  io.console.setColour(7);
  io.console.print("Z");
  EXPECT_TRUE(cellShows(io.graphics, 3, 5, 'A', 14));
  EXPECT_TRUE(cellShows(io.graphics, 3, 6, 'g', 2));
  EXPECT_TRUE(cellShows(io.graphics, 25, 80, 'Z', 7));  // the bottom right cell ends at (639, 349)
  EXPECT_GT(countColour(io.graphics, 632, 336, 639, 349, 7), 0);
  // No ink outside the three cells.
  const int ink = countColour(io.graphics, 32, 28, 47, 41, 14) +
                  countColour(io.graphics, 32, 28, 47, 41, 2) +
                  countColour(io.graphics, 632, 336, 639, 349, 7);
  EXPECT_EQ(countColour(io.graphics, 0, 0, 639, 349, 0), 640 * 350 - ink);
}

TEST_F(PainterTest, OverwritingACellReplacesItsPixels) {
  io.enterGraphics();
  io.console.locate(5, 9);
  io.console.print("W");
  // Back to the same cell: a painter that only added ink would leave parts of the W around the
  // narrower i.
  io.console.locate(5, 9);
  io.console.setColour(3);
  io.console.print("i");
  EXPECT_TRUE(cellShows(io.graphics, 5, 9, 'i', 3));
  io.console.backspace();
  EXPECT_TRUE(cellShows(io.graphics, 5, 9, ' ', 0));
}

TEST_F(PainterTest, ScrollingMovesThePixelsUpOneRowOfCells) {
  io.enterGraphics();
  // Starts at x = 200, clear of the six letters, and covers 440 pixels. The scroll moves it from y
  // = 340 to 340 - 14 = 326.
  io.graphics.line(200, 340, 639, 340, 4);  // graphics scroll with the text
  io.console.locate(25, 1);
  io.console.print("bottom");
  io.console.endLine();
  EXPECT_TRUE(textShows(io.graphics, 24, 1, "bottom", 15));
  EXPECT_EQ(countColour(io.graphics, 200, 326, 639, 326, 4), 440);
  EXPECT_EQ(countColour(io.graphics, 0, 336, 639, 349, 0), 640 * 14);
}

TEST_F(PainterTest, ClearingTheConsoleClearsTheWholeFramebuffer) {
  io.enterGraphics();
  // This block lies outside the printed text, so a clear that blanked only used cells would leave
  // it behind.
  io.graphics.fillBox(0, 93, 639, 348, 2);
  io.console.print("text");
  io.console.clear();
  EXPECT_EQ(countColour(io.graphics, 0, 0, 639, 349, 0), 640 * 350);
}

TEST_F(PainterTest, TextModeLeavesTheFramebufferAlone) {
  io.console.print("no graphics");
  EXPECT_FALSE(io.graphics.active());
  EXPECT_EQ(countColour(io.graphics, 0, 0, 639, 349, 0), 640 * 350);
}

}  // namespace
}  // namespace ddv
