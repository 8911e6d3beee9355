#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ddv {
namespace {

int whole(double v) {
  // The program's coordinates are nearly always whole already; they need no rounding call
  // (several per sample with the waveform view on).
  if (v >= -1e6 && v <= 1e6 && v == static_cast<double>(static_cast<int>(v))) {
    return static_cast<int>(v);
  }
  const double r = std::nearbyint(v);
  return static_cast<int>(std::clamp(r, -1e6, 1e6));
}

}  // namespace

void Graphics::enter() {
  active_ = true;
  clear();
}

void Graphics::clear() {
  pixels_.fill(0);
  ++changes_;
}

void Graphics::set(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= kGraphicsWidth || y >= kGraphicsHeight) return;
  pixels_[index(x, y)] = static_cast<std::uint8_t>(colour & 15);
}

void Graphics::point(double x, double y, int colour) { pointAt(whole(x), whole(y), colour); }

namespace {

// The line's steps from (x1, y1) to (x2, y2), each pixel handed to `put`.
template <typename Put>
void lineSteps(int x1, int y1, int x2, int y2, Put put) {
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    put(x1, y1);
    if (x1 == x2 && y1 == y2) return;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Writes `count` pixels down (or up) a column from `p`, four to a step (the waveform's
// segments are tens of rows tall); returns where the next pixel of the column would be.
std::uint8_t* fillColumn(std::uint8_t* p, int count, std::ptrdiff_t down, std::uint8_t value) {
  for (; count >= 4; count -= 4, p += 4 * down) {
    p[0] = value;
    p[down] = value;
    p[2 * down] = value;
    p[3 * down] = value;
  }
  for (; count > 0; --count, p += down) *p = value;
  return p;
}

bool onScreen(int x, int y) {
  return x >= 0 && y >= 0 && x < kGraphicsWidth && y < kGraphicsHeight;
}

// What whole() makes of a whole number.
int bounded(int v) { return std::clamp(v, -1'000'000, 1'000'000); }

}  // namespace

void Graphics::drawLine(int x1, int y1, int x2, int y2, int colour) {
  // Lines that lie wholly beside the screen draw nothing; the coordinates are
  // bounded, so stepping along the rest stays cheap.
  if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= kGraphicsWidth && x2 >= kGraphicsWidth) ||
      (y1 >= kGraphicsHeight && y2 >= kGraphicsHeight)) {
    return;
  }
  if (!onScreen(x1, y1) || !onScreen(x2, y2)) {
    lineSteps(x1, y1, x2, y2, [&](int x, int y) { set(x, y, colour); });
    return;
  }
  // Wholly on the screen (the plot's segments and marks): the same pixels, no clipping.
  const auto value = static_cast<std::uint8_t>(colour & 15);
  const int dx = std::abs(x2 - x1);
  const int height = std::abs(y2 - y1);
  if (dx <= 1 && height != 0) {
    // A column, or two side by side (a waveform segment from one sample to the next):
    // the steps go down the first column for (height - 1) / 2 more rows, then on in the
    // second to the end.
    const int first = dx == 0 ? height : (height - 1) / 2;
    std::uint8_t* p = &pixels_[index(x1, y1)];
    const std::ptrdiff_t down = (y1 < y2 ? 1 : -1) * kGraphicsWidth;
    p = fillColumn(p, first + 1, down, value);
    if (dx == 1) fillColumn(p + (x1 < x2 ? 1 : -1), height - first, down, value);
    return;
  }
  lineSteps(x1, y1, x2, y2, [&](int x, int y) { pixels_[index(x, y)] = value; });
}

void Graphics::lineTo(double x, double y, int colour) { line(penX_, penY_, x, y, colour); }

void Graphics::pointAt(int x, int y, int colour) {
  penX_ = bounded(x);
  penY_ = bounded(y);
  set(penX_, penY_, colour);
  ++changes_;
}

void Graphics::lineAt(int x1, int y1, int x2, int y2, int colour) {
  const int ex = bounded(x2);
  const int ey = bounded(y2);
  drawLine(std::clamp(bounded(x1), -4096, 4096), std::clamp(bounded(y1), -4096, 4096),
           std::clamp(ex, -4096, 4096), std::clamp(ey, -4096, 4096), colour);
  penX_ = ex;
  penY_ = ey;
  ++changes_;
}

void Graphics::traceTo(int x, int y, int colour) {
  lineToAt(x, y, colour);
  // The line ends on the point and drew it there when it is on the screen: only the
  // point's change is left to count.
  ++changes_;
}

void Graphics::line(double x1, double y1, double x2, double y2, int colour) {
  lineAt(whole(x1), whole(y1), whole(x2), whole(y2), colour);
}

void Graphics::box(double x1, double y1, double x2, double y2, int colour) {
  line(x1, y1, x2, y1, colour);
  line(x2, y1, x2, y2, colour);
  line(x2, y2, x1, y2, colour);
  line(x1, y2, x1, y1, colour);
  penX_ = whole(x2);
  penY_ = whole(y2);
}

void Graphics::fillBox(double x1, double y1, double x2, double y2, int colour) {
  int left = whole(x1), right = whole(x2), top = whole(y1), bottom = whole(y2);
  penX_ = right;
  penY_ = bottom;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kGraphicsWidth - 1);
  bottom = std::min(bottom, kGraphicsHeight - 1);
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x)
      pixels_[index(x, y)] = static_cast<std::uint8_t>(colour & 15);
  }
  ++changes_;
}

}  // namespace ddv
