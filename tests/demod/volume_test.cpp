#include "demod/volume.h"

#include <gtest/gtest.h>

#include "support/headless_run.h"

namespace ddv {
namespace {

TEST(Volume, FactorFromTheMeanPeakSwing) {
  test::Headless run;
  State& s = *run.state;
  s.MAXTALLY = 1500;
  s.MAXAABS = 78408;  // mean peak swing 78.408 over a thousand windows
  VOLUME(s, run.host);
  EXPECT_EQ(s.MAXAABS, 78408.0f / 1000.0f / 90.0f);
  EXPECT_EQ(run.row(3), "Average Volume: 87 %");
  EXPECT_EQ(s.MAXTALLY, 4000);
}

TEST(Volume, RescalesPositionsOneTo32AboutTheCentre) {
  struct ScaleCase {
    std::uint8_t value;
    float factor;
    std::uint8_t rescaled;
  };
  const ScaleCase cases[] = {
      {0, 0.87f, 17},    // 128 - 111.36
      {0, 1.0f, 0},      // a factor of 1 changes nothing
      {218, 1.0f, 218},  // above the centre too
      {218, 0.5f, 173},  // half the distance from the centre
      {129, 0.5f, 128},  // 0.5 goes to the even neighbour
      {131, 0.5f, 130},  // 1.5 -> 2
      {255, 1.4f, 255},  // beyond the range: clamped
      {0, 1.4f, 0},      // clamped below too
      {128, 0.3f, 128},  // the centre stays
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(rescaledTemplateValue(c.value, c.factor), c.rescaled)
        << int(c.value) << " x " << c.factor;
  }
  test::Headless run;
  State& s = *run.state;
  s.B1N.fill(0);
  s.MAXTALLY = 1500;
  s.MAXAABS = 1000 * 90 * 0.87f;
  VOLUME(s, run.host);
  EXPECT_EQ(s.B1N[0], 0);
  EXPECT_EQ(s.B1N[1], 17);
  EXPECT_EQ(s.B1N[32], 17);
  EXPECT_EQ(s.B1N[33], 0);
  EXPECT_EQ(s.B1N[64], 0);
}

}  // namespace
}  // namespace ddv
