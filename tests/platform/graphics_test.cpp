#include "platform/graphics.h"

#include <gtest/gtest.h>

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
