#include "prep/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

// Scales a whole signal through the local level, in uneven blocks.
std::vector<float> levelled(const std::vector<float>& x, double floor,
                            std::vector<float>* flat = nullptr) {
  LocalLevel level(32, 64, 90, floor);
  std::vector<float> scaled, flats;
  for (std::size_t at = 0; at < x.size(); at += 1000) {
    level.push(x.data() + at, std::min<std::size_t>(1000, x.size() - at), scaled, flats);
  }
  level.finish(scaled, flats);
  EXPECT_EQ(scaled.size(), x.size());
  EXPECT_EQ(flats.size(), x.size());
  if (flat != nullptr) *flat = flats;
  return scaled;
}

TEST(LocalLevel, BringsASwingingLevelToTheTargetDespiteClicks) {
  // The level swings from 0.1 to 0.4 and back, slowly, as a recorder's automatic gain does.
  std::vector<float> x = square(1.0f, 3000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] *= static_cast<float>(
        0.25 - 0.15 * std::cos(2 * std::numbers::pi * double(i) / double(x.size())));
  }
  for (std::size_t i = 5000; i < x.size(); i += 9000) x[i] = 1.0f;  // clicks
  std::vector<float> flat;
  const std::vector<float> y = levelled(x, 0.01, &flat);
  for (std::size_t i = 0; i < y.size(); i += 32) {
    if ((i + 8) % 9000 == 5000) continue;  // the click itself
    ASSERT_NEAR(std::fabs(y[i + 8]), 90, 4) << "at " << i;
    ASSERT_NEAR(flat[i], 90, 4) << "at " << i;
  }
}

TEST(LocalLevel, LeavesWhatLiesBelowTheFloorSmall) {
  std::vector<float> x(32 * 400, 0.001f);  // a little hiss before the tape
  const std::vector<float> tape = square(0.5f, 400);
  x.insert(x.end(), tape.begin(), tape.end());
  const std::vector<float> y = levelled(x, 0.05);
  EXPECT_NEAR(y[100], 0.001 * 90 / 0.05, 1e-3);  // scaled as if at the floor
  EXPECT_NEAR(std::fabs(y[y.size() - 100]), 90, 1e-3);
}

}  // namespace
}  // namespace ddv::prep
