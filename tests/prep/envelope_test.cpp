#include "prep/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ddv::prep {
namespace {

// A stereo take whose loudest moments fall anywhere in a peak's stretch, some past full
// scale and one not a number.
std::vector<float> take(std::size_t frames) {
  std::vector<float> t(2 * frames);
  for (std::size_t i = 0; i < t.size(); ++i)
    t[i] = float(std::sin(0.37 * double(i)) * std::exp(-double(i % 997) / 300.0));
  t[2 * frames / 3] = -1.5f;
  t[2 * frames / 5 + 1] = std::numeric_limits<float>::quiet_NaN();
  return t;
}

TEST(Envelope, EachPeakIsTheLoudestOfItsStretchWhateverTheBlocks) {
  const std::size_t frames = 20000;
  const std::vector<float> t = take(frames);
  // Its file says a shorter take: the last peak takes in the rest.
  for (const double told : {double(frames), 0.75 * double(frames)}) {
    const auto perPeak = static_cast<std::size_t>(std::ceil(told / kEnvelopePeaks));
    std::vector<float> expected;
    for (std::size_t f = 0; f < frames; ++f) {
      if (f % perPeak == 0 && expected.size() < kEnvelopePeaks) expected.push_back(0);
      for (std::size_t c = 0; c < 2; ++c) {
        const float v = t[2 * f + c];
        expected.back() =
            std::max(expected.back(), std::isnan(v) ? 1.0f : std::min(1.0f, std::fabs(v)));
      }
    }
    for (const std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(4096), frames}) {
      EnvelopeMaker maker(told, 2);
      for (std::size_t f = 0; f < frames; f += block)
        maker.push(t.data() + 2 * f, std::min(block, frames - f));
      EXPECT_EQ(maker.envelope().framesPerPeak, double(perPeak));
      EXPECT_EQ(maker.envelope().peaks, expected) << "blocks of " << block << ", told " << told;
    }
  }
}

}  // namespace
}  // namespace ddv::prep
