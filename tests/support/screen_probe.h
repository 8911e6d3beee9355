#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/graphics.h"

namespace ddv::test {

// Whether the 8 x 14 cell at (row, column) of the framebuffer shows `ch` from the console
// font in `colour` on black, pixel for pixel.
bool cellShows(const Graphics& graphics, int row, int column, char ch, int colour);

// Whether the framebuffer shows `text` from (row, column) on, in `colour`.
bool textShows(const Graphics& graphics, int row, int column, const std::string& text, int colour);

// Whether the console holds `text` from (row, column) on in `colour`, and, when
// `graphics` is given, the framebuffer shows it there glyph for glyph.
::testing::AssertionResult showsText(const Console& console, const Graphics* graphics, int row,
                                     int column, const std::string& text, int colour);

// How many pixels of the rectangle (x1, y1)..(x2, y2) have `colour`.
int countColour(const Graphics& graphics, int x1, int y1, int x2, int y2, int colour);

}  // namespace ddv::test
