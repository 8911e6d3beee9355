#include "capture/live_feed.h"

#include <gtest/gtest.h>

#include <vector>

namespace ddv::capture {
namespace {

TEST(LiveFeed, AveragesTheChannelsIntoEightBitsAbout128) {
  LiveFeed feed(44100, 2);
  // frame: left, right
  const std::vector<std::int16_t> x = {0,     0,     256,    256,    -256, 0,
                                       32767, 32767, -32768, -32768, 100,  20};
  std::vector<std::uint8_t> out;
  feed.convert(x.data(), x.size() / 2, out);
  const std::vector<std::uint8_t> expected = {128, 129, 128,
                                              255, 0,   128};  // -128 rounds to 128; 60/256 to 0
  EXPECT_EQ(out, expected);
}

TEST(LiveFeed, BringsAnotherRateTo44100) {
  // A ramp at 48 kHz, fed in uneven blocks: the output is the ramp at 44.1 kHz, block
  // borders unseen.
  LiveFeed feed(48000, 1);
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 48000; ++i) ramp.push_back(static_cast<std::int16_t>(-24000 + i));
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < ramp.size();) {
    const std::size_t n = std::min<std::size_t>(ramp.size() - at, 777);
    feed.convert(ramp.data() + at, n, out);
    at += n;
  }
  EXPECT_NEAR(static_cast<double>(out.size()), 44100, 1);
  for (std::size_t k = 10; k + 10 < out.size(); k += 1000) {
    const double input = -24000 + (static_cast<double>(k) * 48000 / 44100 - 1);
    EXPECT_NEAR(out[k], input / 256 + 128, 0.51) << k;
  }
}

}  // namespace
}  // namespace ddv::capture
