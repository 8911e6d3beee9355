#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ddv {

inline constexpr int kGraphicsWidth = 640;
inline constexpr int kGraphicsHeight = 350;

// The 640 x 350 graphics screen in the 16 PC colours, with one pen: the last point
// plotted or reached by a line. Coordinates are rounded to whole numbers; everything is
// clipped to the screen and points beyond it are not drawn.
//
// Drawing is kept back: from a filled box on, the steps that fall on what it fills are
// only noted, and drawn when someone looks at the pixels. A later filled box over all of
// them makes them vanish undrawn: the waveform view wipes its plot every screen width, and
// only the last width before a frame is shown is ever seen. Whoever reads the pixels sees
// them exactly as if every step had been drawn at once.
class Graphics {
 public:
  using Pixels = std::array<std::uint8_t, kGraphicsWidth * kGraphicsHeight>;

  // Enters graphics mode: a black screen. The caller sets text and drawing colour 15.
  void enter();
  bool active() const { return active_; }

  void point(double x, double y, int colour);
  void lineTo(double x, double y, int colour);  // from the pen
  void line(double x1, double y1, double x2, double y2, int colour);
  void box(double x1, double y1, double x2, double y2, int colour);  // outline
  void fillBox(double x1, double y1, double x2, double y2, int colour);
  void clear();

  // The same for whole-number coordinates, as the waveform plot gives them at every
  // sample: no rounding to do.
  void pointAt(int x, int y, int colour);
  void lineAt(int x1, int y1, int x2, int y2, int colour);
  void lineToAt(int x, int y, int colour) { lineAt(penX_, penY_, x, y, colour); }
  // The waveform's step at every sample: the line from the pen to (x, y), then the point
  // there, as lineToAt and pointAt draw them one after the other, in one call.
  void traceTo(int x, int y, int colour);
  // traceTo through a run of samples: sample k of `samples` (k from 0) at column
  // x + (k + 1) * step and row base - samples[k]; for the whole run at once where the
  // pen and the run lie on the screen.
  void traceRun(int x, int step, int base, const std::uint8_t* samples, std::size_t count,
                int colour);

  std::uint8_t pixel(int x, int y) const { return pixels()[index(x, y)]; }
  const Pixels& pixels() const {
    settle();
    return pixels_;
  }
  Pixels& pixels() {
    settle();
    return pixels_;
  }
  // The rows from `top` to `bottom` of the pixels, to write into: drawn as far as they
  // need to be.
  std::uint8_t* rows(int top, int bottom);
  int penX() const { return penX_; }
  int penY() const { return penY_; }
  std::uint64_t changes() const { return changes_; }
  void touch() { ++changes_; }

 private:
  static std::size_t index(int x, int y) {
    return static_cast<std::size_t>(y * kGraphicsWidth + x);
  }
  // A step of drawing: a line (a point is a line of one pixel) or a filled box, its
  // coordinates bounded already.
  struct Step {
    std::int16_t x1, y1, x2, y2;
    std::uint8_t colour;
    bool fill;
  };
  // A rectangle of the screen, its edges included.
  struct Area {
    int left, top, right, bottom;
  };
  static Area areaOf(const Step& step);
  void draw(const Step& step);
  void paint(const Step& step) const;
  void settle() const {
    if (!kept_.empty()) settleKept();
  }
  void settleKept() const;
  void drawLine(int x1, int y1, int x2, int y2, int colour) const;

  // The pixels as drawn so far, and the steps kept back (in order) that fall in keptArea_.
  mutable Pixels pixels_{};
  mutable std::vector<Step> kept_;
  Area keptArea_{};
  bool active_ = false;
  int penX_ = 0;
  int penY_ = 0;
  std::uint64_t changes_ = 0;
};

}  // namespace ddv
