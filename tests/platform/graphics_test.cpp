#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/screen_probe.h"

namespace ddv {
namespace {

using test::countColour;

struct RoundingCase {
  double x, y;
  int px, py;  // where the point lands
};

TEST(Graphics, CoordinatesRoundToTheNearestWholeNumberHalvesToEven) {
  const RoundingCase cases[] = {
      {10, 20, 10, 20},  {10.4, 20.6, 10, 21},      {2.5, 3.5, 2, 4},
      {-0.5, 0.5, 0, 0}, {639.49, 348.5, 639, 348}, {100.5000001, 7.499, 101, 7},
  };
  for (const RoundingCase& c : cases) {
    Graphics g;
    g.point(c.x, c.y, 9);
    EXPECT_EQ(g.pixel(c.px, c.py), 9) << c.x << ", " << c.y;
    EXPECT_EQ(countColour(g, 0, 0, 639, 349, 9), 1) << c.x << ", " << c.y;
    EXPECT_EQ(g.penX(), c.px);
    EXPECT_EQ(g.penY(), c.py);
  }
}

TEST(Graphics, OffScreenPointsAreNotDrawnButMoveThePen) {
  Graphics g;
  for (const auto& [x, y] :
       {std::pair{-1.0, 5.0}, {640.0, 5.0}, {5.0, -1.0}, {5.0, 350.0}, {1e9, -1e9}}) {
    g.point(x, y, 2);
  }
  EXPECT_EQ(countColour(g, 0, 0, 639, 349, 0), 640 * 350);
  EXPECT_EQ(g.penX(), 1000000);  // bounded, so later lines from it stay cheap
  g.point(5, 350, 2);
  g.lineTo(5, 340, 2);  // from below the screen: only the visible part is drawn
  EXPECT_EQ(countColour(g, 5, 340, 5, 349, 2), 10);
  EXPECT_EQ(countColour(g, 0, 0, 639, 349, 2), 10);
}

TEST(Graphics, LinesRectanglesAndFilledRectanglesAreClippedAndLeaveThePenAtTheirEnd) {
  Graphics g;
  g.line(-100, 10, 700, 10, 4);
  EXPECT_EQ(countColour(g, 0, 10, 639, 10, 4), 640);
  EXPECT_EQ(g.penX(), 700);
  EXPECT_EQ(g.penY(), 10);

  g.box(600, 300, 700, 400, 1);  // outline, right and bottom edges off the screen
  EXPECT_EQ(countColour(g, 600, 300, 639, 300, 1), 40);
  EXPECT_EQ(countColour(g, 600, 301, 600, 349, 1), 49);
  EXPECT_EQ(countColour(g, 601, 301, 639, 349, 1), 0);
  EXPECT_EQ(g.penX(), 700);
  EXPECT_EQ(g.penY(), 400);

  g.fillBox(20, 40, -5, 30, 3);  // corners in any order
  EXPECT_EQ(countColour(g, 0, 30, 20, 40, 3), 21 * 11);
  EXPECT_EQ(countColour(g, 0, 0, 639, 349, 3), 21 * 11);
  EXPECT_EQ(g.penX(), -5);
  EXPECT_EQ(g.penY(), 30);

  g.lineTo(-5, 35, 2);  // from the pen
  EXPECT_EQ(countColour(g, 0, 0, 639, 349, 2), 0);
}

TEST(Graphics, ALineJoinsItsEndsWithoutGaps) {
  Graphics g;
  g.line(10, 100, 13, 200, 2);  // steep: one pixel per row
  for (int y = 100; y <= 200; ++y) EXPECT_EQ(countColour(g, 10, y, 13, y, 2), 1) << y;
  EXPECT_EQ(g.pixel(10, 100), 2);
  EXPECT_EQ(g.pixel(13, 200), 2);
  g.line(300, 50, 200, 52, 5);  // shallow, right to left: one pixel per column
  for (int x = 200; x <= 300; ++x) EXPECT_EQ(countColour(g, x, 50, x, 52, 5), 1) << x;
}

}  // namespace
}  // namespace ddv

namespace ddv {
namespace {

// The whole-number calls draw what the general ones draw, on the screen and beside it.
TEST(Graphics, WholeNumberCallsDrawAsTheGeneralOnes) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> near(-40, 700);
  std::uniform_int_distribution<int> far(-3'000'000, 3'000'000);
  Graphics general, whole;
  for (int k = 0; k < 20000; ++k) {
    const bool wild = k % 10 == 0;
    const int x1 = wild ? far(random) : near(random), y1 = wild ? far(random) : near(random) / 2;
    const int x2 = near(random), y2 = near(random) / 2;
    const int colour = k % 16;
    switch (k % 4) {
      case 3:
        general.lineTo(static_cast<double>(x2), static_cast<double>(y2), colour);
        general.point(static_cast<double>(x2), static_cast<double>(y2), colour);
        whole.traceTo(x2, y2, colour);
        break;
      case 0:
        general.line(x1, y1, x2, y2, colour);
        whole.lineAt(x1, y1, x2, y2, colour);
        break;
      case 1:
        general.lineTo(static_cast<double>(x2), static_cast<double>(y2), colour);
        whole.lineToAt(x2, y2, colour);
        break;
      default:
        general.point(static_cast<double>(x1), static_cast<double>(y1), colour);
        whole.pointAt(x1, y1, colour);
    }
    ASSERT_EQ(general.penX(), whole.penX()) << k;
    ASSERT_EQ(general.penY(), whole.penY()) << k;
    ASSERT_EQ(general.changes(), whole.changes()) << k;
  }
  EXPECT_TRUE(general.pixels() == whole.pixels());
}

}  // namespace
}  // namespace ddv

namespace ddv {
namespace {

// Every column and every pair of columns, down and up, each way: the pixels of the plain
// line steps, written out here once more as the reference.
TEST(Graphics, SteepSegmentsOfOneColumnStepDrawAsThePlainSteps) {
  const auto plainSteps = [](Graphics::Pixels& pixels, int x1, int y1, int x2, int y2) {
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      pixels[static_cast<std::size_t>(y1 * kGraphicsWidth + x1)] = 5;
      if (x1 == x2 && y1 == y2) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x1 += sx;
      if (e2 <= dx) err += dx, y1 += sy;
    }
  };
  for (int height = 0; height < kGraphicsHeight; ++height) {
    for (const int dx : {-1, 0, 1}) {
      for (const int sy : {-1, 1}) {
        const int y1 = sy > 0 ? 0 : kGraphicsHeight - 1;
        Graphics drawn;
        drawn.lineAt(300, y1, 300 + dx, y1 + sy * height, 5);
        Graphics::Pixels expected{};
        plainSteps(expected, 300, y1, 300 + dx, y1 + sy * height);
        ASSERT_TRUE(drawn.pixels() == expected) << height << " " << dx << " " << sy;
      }
    }
  }
}

}  // namespace
}  // namespace ddv
