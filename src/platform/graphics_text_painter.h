#pragma once

#include "platform/console.h"
#include "platform/graphics.h"

namespace ddv {

// In graphics mode the console draws into the framebuffer: every text position is an
// 8 x 14 cell (80 x 25 cells fill 640 x 350), its character in the text colour on black.
// Clearing and scrolling the text screen act on the whole framebuffer, graphics included.
class GraphicsTextPainter : public CellPainter {
 public:
  explicit GraphicsTextPainter(Graphics& graphics) : graphics_(graphics) {}

  void paint(int row, int column, Cell cell) override;
  void scrollUp() override;
  void clear() override;

  // Paints every cell of the screen, for the moment graphics mode begins.
  void paintAll(const Console& console);

 private:
  Graphics& graphics_;
};

}  // namespace ddv
