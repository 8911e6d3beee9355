#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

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

namespace ddv {
namespace {

// Drawing kept back, and the trace drawn a run at a time, against the same steps drawn at
// once (the pixels looked at after every one, sample by sample): random wipes, boxes,
// marks, points, lines, text cells and traces on and beside the screen, at every scale,
// down to 0 and up to 255, over the right edge; the pixels compared whenever looked at.
TEST(Graphics, DrawingKeptBackReadsAsDrawingAtOnce) {
  std::mt19937 random(5);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto anywhere = [&] { return below(800) - 80.0 + (below(4) == 0 ? 0.5 : 0.0); };
  Graphics kept, atOnce;
  std::vector<std::uint8_t> samples;
  for (int k = 0; k < 30000; ++k) {
    const int colour = below(16);
    switch (below(12)) {
      case 0:
      case 1:  // the plot's wipe
        kept.fillBox(0, 93, 639, 348, 0);
        atOnce.fillBox(0, 93, 639, 348, 0);
        break;
      case 2: {  // any box, corners in any order
        const double x1 = anywhere(), y1 = anywhere() / 2, x2 = anywhere(), y2 = anywhere() / 2;
        kept.fillBox(x1, y1, x2, y2, colour);
        atOnce.fillBox(x1, y1, x2, y2, colour);
        break;
      }
      case 3: {  // the progress bar above the plot
        const int right = below(120);
        kept.fillBox(1, 86, right, 89, 4);
        atOnce.fillBox(1, 86, right, 89, 4);
        break;
      }
      case 4: {  // a mark across the plot
        const int x = below(700) - 30;
        kept.lineAt(x, 93, x, 348, 3);
        atOnce.lineAt(x, 93, x, 348, 3);
        break;
      }
      case 5: {
        const double x = anywhere(), y = anywhere() / 2;
        kept.point(x, y, colour);
        atOnce.point(x, y, colour);
        break;
      }
      case 6: {
        const double x1 = anywhere(), y1 = anywhere() / 2, x2 = anywhere(), y2 = anywhere() / 2;
        if (below(2) == 0) {
          kept.line(x1, y1, x2, y2, colour);
          atOnce.line(x1, y1, x2, y2, colour);
        } else {
          kept.box(x1, y1, x2, y2, colour);
          atOnce.box(x1, y1, x2, y2, colour);
        }
        break;
      }
      case 7: {  // a text cell's rows written straight into the pixels
        const int top = below(25) * 14;
        const int offset = below(14 * kGraphicsWidth);
        kept.rows(top, top + 13)[offset] = static_cast<std::uint8_t>(colour);
        atOnce.rows(top, top + 13)[offset] = static_cast<std::uint8_t>(colour);
        break;
      }
      case 8:
        kept.clear();
        atOnce.clear();
        break;
      default: {  // a run of the trace
        const int steps[] = {1, 1, 1, 2, 3, 0, -1};
        const int bases[] = {348, 348, 300, 255, 349, 254, 400};
        const int step = steps[below(7)], base = bases[below(7)];
        const int x = below(8) == 0 ? below(900) - 100 : below(640);
        samples.resize(static_cast<std::size_t>(below(700)));
        for (auto& b : samples) {
          const int pick = below(8);
          b = static_cast<std::uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : below(256));
        }
        kept.traceRun(x, step, base, samples.data(), samples.size(), 2);
        for (std::size_t j = 0; j < samples.size(); ++j) {
          atOnce.traceTo(x + step * static_cast<int>(j + 1), base - samples[j], 2);
          (void)atOnce.pixels();
        }
      }
    }
    (void)atOnce.pixels();
    ASSERT_EQ(kept.penX(), atOnce.penX()) << k;
    ASSERT_EQ(kept.penY(), atOnce.penY()) << k;
    ASSERT_EQ(kept.changes(), atOnce.changes()) << k;
    if (below(50) == 0) {
      ASSERT_TRUE(kept.pixels() == atOnce.pixels()) << k;
    }
  }
  EXPECT_TRUE(kept.pixels() == atOnce.pixels());

  // A plot that goes on for long without a wipe: more than is ever kept back.
  kept.fillBox(0, 93, 639, 348, 0);
  atOnce.fillBox(0, 93, 639, 348, 0);
  samples.resize(639);
  for (int sweep = 0; sweep < 200; ++sweep) {
    for (auto& b : samples) b = static_cast<std::uint8_t>(below(256));
    kept.point(0, 348 - samples[0], 2);
    atOnce.point(0, 348 - samples[0], 2);
    kept.traceRun(0, 1, 348, samples.data(), samples.size(), 2);
    for (std::size_t j = 0; j < samples.size(); ++j)
      atOnce.traceTo(static_cast<int>(j + 1), 348 - samples[j], 2);
  }
  EXPECT_TRUE(kept.pixels() == atOnce.pixels());
}

}  // namespace
}  // namespace ddv
