#pragma once

#include <array>
#include <cstdint>

namespace ddv {

inline constexpr int kGraphicsWidth = 640;
inline constexpr int kGraphicsHeight = 350;

// The 640 x 350 graphics screen in the 16 PC colours, with one pen: the last point
// plotted or reached by a line. Coordinates are rounded to whole numbers; everything is
// clipped to the screen and points beyond it are not drawn.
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

  std::uint8_t pixel(int x, int y) const { return pixels_[index(x, y)]; }
  const Pixels& pixels() const { return pixels_; }
  Pixels& pixels() { return pixels_; }
  int penX() const { return penX_; }
  int penY() const { return penY_; }
  std::uint64_t changes() const { return changes_; }
  void touch() { ++changes_; }

 private:
  static std::size_t index(int x, int y) {
    return static_cast<std::size_t>(y * kGraphicsWidth + x);
  }
  void set(int x, int y, int colour);
  void drawLine(int x1, int y1, int x2, int y2, int colour);

  Pixels pixels_{};
  bool active_ = false;
  int penX_ = 0;
  int penY_ = 0;
  std::uint64_t changes_ = 0;
};

}  // namespace ddv
