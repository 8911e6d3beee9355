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
  kept_.clear();
  pixels_.fill(0);
  ++changes_;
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

void Graphics::drawLine(int x1, int y1, int x2, int y2, int colour) const {
  // Lines that lie wholly beside the screen draw nothing; the coordinates are
  // bounded, so stepping along the rest stays cheap.
  if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 >= kGraphicsWidth && x2 >= kGraphicsWidth) ||
      (y1 >= kGraphicsHeight && y2 >= kGraphicsHeight)) {
    return;
  }
  if (!onScreen(x1, y1) || !onScreen(x2, y2)) {
    const auto value = static_cast<std::uint8_t>(colour & 15);
    lineSteps(x1, y1, x2, y2, [&](int x, int y) {
      if (onScreen(x, y)) pixels_[index(x, y)] = value;
    });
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

namespace {

// Steps kept back beyond this many are drawn, so that a plot that never wipes (a scale
// that takes a long time to cross the screen) holds little.
constexpr std::size_t kMostKept = 1 << 16;

}  // namespace

Graphics::Area Graphics::areaOf(const Step& step) {
  return Area{std::max<int>(0, std::min(step.x1, step.x2)),
              std::max<int>(0, std::min(step.y1, step.y2)),
              std::min<int>(kGraphicsWidth - 1, std::max(step.x1, step.x2)),
              std::min<int>(kGraphicsHeight - 1, std::max(step.y1, step.y2))};
}

void Graphics::draw(const Step& step) {
  const Area a = areaOf(step);
  if (a.left > a.right || a.top > a.bottom) return;  // wholly beside the screen
  const Area& k = keptArea_;
  if (step.fill) {
    // A box starts a new run of kept steps; those it covers are gone, the others are
    // drawn first.
    const bool covers =
        a.left <= k.left && a.top <= k.top && a.right >= k.right && a.bottom >= k.bottom;
    if (!covers) settle();
    kept_.clear();
    kept_.push_back(step);
    keptArea_ = a;
    return;
  }
  const bool meets =
      a.left <= k.right && a.right >= k.left && a.top <= k.bottom && a.bottom >= k.top;
  if (kept_.empty() || !meets || kept_.size() >= kMostKept) {
    // Pixels apart from all that is kept may be drawn now: the order between them does
    // not matter.
    if (meets) settle();
    paint(step);
    return;
  }
  kept_.push_back(step);
  keptArea_ = Area{std::min(k.left, a.left), std::min(k.top, a.top), std::max(k.right, a.right),
                   std::max(k.bottom, a.bottom)};
}

void Graphics::paint(const Step& step) const {
  if (!step.fill) {
    drawLine(step.x1, step.y1, step.x2, step.y2, step.colour);
    return;
  }
  const Area a = areaOf(step);
  for (int y = a.top; y <= a.bottom; ++y) {
    std::fill_n(&pixels_[index(a.left, y)], a.right - a.left + 1, step.colour);
  }
}

void Graphics::settleKept() const {
  for (const Step& step : kept_) paint(step);
  kept_.clear();
}

std::uint8_t* Graphics::rows(int top, int bottom) {
  if (!kept_.empty() && top <= keptArea_.bottom && bottom >= keptArea_.top) settleKept();
  return &pixels_[index(0, top)];
}

void Graphics::pointAt(int x, int y, int colour) {
  penX_ = bounded(x);
  penY_ = bounded(y);
  if (onScreen(penX_, penY_)) {
    const auto px = static_cast<std::int16_t>(penX_), py = static_cast<std::int16_t>(penY_);
    draw(Step{px, py, px, py, static_cast<std::uint8_t>(colour & 15), false});
  }
  ++changes_;
}

void Graphics::lineAt(int x1, int y1, int x2, int y2, int colour) {
  const int ex = bounded(x2);
  const int ey = bounded(y2);
  const auto near = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -4096, 4096)); };
  draw(Step{near(bounded(x1)), near(bounded(y1)), near(ex), near(ey),
            static_cast<std::uint8_t>(colour & 15), false});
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

void Graphics::traceRun(int x, int step, int base, const std::uint8_t* samples, std::size_t count,
                        int colour) {
  if (count == 0) return;
  const long last = x + static_cast<long>(step) * static_cast<long>(count);
  const bool onScreenRun = step >= 1 && last < kGraphicsWidth && base >= 255 &&
                           base < kGraphicsHeight && onScreen(penX_, penY_) && onScreen(x, base);
  if (!onScreenRun) {
    for (std::size_t k = 0; k < count; ++k) {
      x += step;
      traceTo(x, base - samples[k], colour);
    }
    return;
  }
  // Every segment lies in the rectangle from the pen to the run's end, whose rows span the
  // pen and the whole sample range: kept back as one, or drawn now if apart from the rest.
  const Area a{std::min(penX_, x), std::min(penY_, base - 255), static_cast<int>(last),
               std::max(penY_, base)};
  const Area& k = keptArea_;
  const bool meets = !kept_.empty() && a.left <= k.right && a.right >= k.left &&
                     a.top <= k.bottom && a.bottom >= k.top;
  const auto value = static_cast<std::uint8_t>(colour & 15);
  if (meets && kept_.size() + count <= kMostKept) {
    auto px = static_cast<std::int16_t>(penX_), py = static_cast<std::int16_t>(penY_);
    const std::size_t first = kept_.size();
    kept_.resize(first + count);
    Step* out = kept_.data() + first;
    for (std::size_t j = 0; j < count; ++j) {
      x += step;
      const auto nx = static_cast<std::int16_t>(x);
      const auto ny = static_cast<std::int16_t>(base - samples[j]);
      out[j] = Step{px, py, nx, ny, value, false};
      px = nx;
      py = ny;
    }
    keptArea_ = Area{std::min(k.left, a.left), std::min(k.top, a.top), std::max(k.right, a.right),
                     std::max(k.bottom, a.bottom)};
    penX_ = px;
    penY_ = py;
  } else {
    if (meets) settleKept();
    for (std::size_t j = 0; j < count; ++j) {
      x += step;
      const int nx = x, ny = base - samples[j];
      drawLine(penX_, penY_, nx, ny, value);
      penX_ = nx;
      penY_ = ny;
    }
  }
  changes_ += 2 * count;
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
  const auto near = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -4096, 4096)); };
  draw(Step{near(left), near(top), near(right), near(bottom),
            static_cast<std::uint8_t>(colour & 15), true});
  ++changes_;
}

}  // namespace ddv
