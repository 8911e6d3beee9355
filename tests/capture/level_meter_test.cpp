#include "capture/level_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ddv::capture {
namespace {

constexpr int kRate = 44100;

// A stereo stretch: the left channel a sine of the given amplitude (of full scale), the
// right one a constant.
std::vector<std::int16_t> stereo(std::size_t frames, double sineAmplitude, std::int16_t right) {
  std::vector<std::int16_t> x;
  for (std::size_t i = 0; i < frames; ++i) {
    const long value = std::lround(sineAmplitude * 32767 * std::sin(2 * M_PI * 1000 * i / kRate));
    x.push_back(static_cast<std::int16_t>(std::clamp(value, -32768L, 32767L)));  // a card clips
    x.push_back(right);
  }
  return x;
}

TEST(LevelMeter, PeakAndRmsPerChannelInDecibelsOfFullScale) {
  LevelMeter meter(kRate, 2);
  const auto x = stereo(kRate, 0.5, 16384);
  meter.add(x.data(), kRate);
  const std::vector<ChannelLevel> levels = meter.endStretch();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0].peakDb, -6.02, 0.01);
  EXPECT_NEAR(levels[0].rmsDb, -9.03, 0.01);  // a sine's RMS is 3 dB under its peak
  EXPECT_NEAR(levels[1].peakDb, -6.02, 0.01);
  EXPECT_NEAR(levels[1].rmsDb, -6.02, 0.01);
  EXPECT_EQ(meter.clipped(), 0u);
  // The next stretch starts afresh: silence reads as silent.
  const std::vector<std::int16_t> silence(2 * 1000, 0);
  meter.add(silence.data(), 1000);
  const std::vector<ChannelLevel> quiet = meter.endStretch();
  EXPECT_EQ(quiet[0].peakDb, kSilentDb);
  EXPECT_EQ(quiet[1].rmsDb, kSilentDb);
}

TEST(LevelMeter, CountsClippedSamplesAndRemembersTwoSeconds) {
  LevelMeter meter(kRate, 2);
  const auto loud = stereo(kRate / 2, 1.2, -32768);  // both channels clip
  meter.add(loud.data(), kRate / 2);
  EXPECT_GT(meter.clipped(),
            static_cast<std::uint64_t>(kRate / 2));  // every right sample, and left peaks
  EXPECT_TRUE(meter.clippedRecently());
  EXPECT_NEAR(meter.recentPeakDb(), 0, 0.01);
  // Quiet for 1.9 s: the clipping and the loud peak are still within two seconds ...
  const auto quiet = stereo(kRate * 19 / 10, 0.01, 0);
  meter.add(quiet.data(), kRate * 19 / 10);
  EXPECT_TRUE(meter.clippedRecently());
  EXPECT_NEAR(meter.recentPeakDb(), 0, 0.01);
  // ... and after 2.5 s of quiet they are not.
  meter.add(quiet.data(), kRate * 6 / 10);
  EXPECT_FALSE(meter.clippedRecently());
  EXPECT_NEAR(meter.recentPeakDb(), -40, 0.01);
}

}  // namespace
}  // namespace ddv::capture
