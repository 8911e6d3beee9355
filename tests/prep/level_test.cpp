#include "prep/level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ddv::prep {
namespace {

// A square wave of amplitude `swing` with 16-sample half-cells, over `cells` bit cells.
std::vector<float> square(float swing, std::size_t cells, float offset = 0) {
  std::vector<float> x;
  for (std::size_t i = 0; i < cells * 32; ++i)
    x.push_back(offset + ((i / 16) % 2 ? -swing : swing));
  return x;
}

TEST(RemoveDc, TakesAwayAConstantOffsetAndReportsIt) {
  std::vector<float> x = square(0.5f, 500, 0.2f);
  EXPECT_NEAR(removeDc(x, 2205), 0.2, 1e-4);
  for (std::size_t i = 2000; i < x.size() - 2000; ++i) ASSERT_NEAR(std::fabs(x[i]), 0.5, 1e-3) << i;
}

TEST(TypicalPeakSwing, IsTheSignalsPeakDespiteSilenceClicksAndQuietGaps) {
  std::vector<float> x(32 * 300, 0.0f);                // silence before
  const std::vector<float> tone = square(0.25f, 400);  // the signal
  x.insert(x.end(), tone.begin(), tone.end());
  x.insert(x.end(), 32 * 50, 0.01f);                    // a quiet gap with a little hiss
  const std::vector<float> louder = square(0.3f, 300);  // a louder stretch after it
  x.insert(x.end(), louder.begin(), louder.end());
  x[500] = 1.0f;  // two clicks
  x[40000] = -1.0f;
  EXPECT_NEAR(typicalPeakSwing(x, 32), 0.25, 1e-6);
}

TEST(TypicalPeakSwing, IsZeroForSilenceAndTheLeastBitsOfSixteen) {
  EXPECT_EQ(typicalPeakSwing(std::vector<float>(5000, 0.0f), 32), 0.0);
  std::vector<float> dither(5000);
  for (std::size_t i = 0; i < dither.size(); ++i) dither[i] = (i % 3 == 0 ? 2.0f : -1.0f) / 32768;
  EXPECT_EQ(typicalPeakSwing(dither, 32), 0.0);
  EXPECT_EQ(typicalFlatSwing(dither, 32), 0.0);
  EXPECT_NEAR(typicalPeakSwing(square(0.001f, 200), 32), 0.001, 1e-6);  // -60 dBFS is signal
}

}  // namespace
}  // namespace ddv::prep
