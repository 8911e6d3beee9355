#pragma once

#include <cstdint>
#include <vector>

namespace ddv::capture {

// Turns the captured samples into what the converter reads: 8-bit unsigned mono at
// 44,100 samples a second, centre 128. The channels are averaged, the top 8 bits kept
// (rounded), and another rate is brought to 44,100 by linear interpolation. Only the live
// decoding reads this; the take itself keeps every bit.
class LiveFeed {
 public:
  LiveFeed(int rate, int channels);

  // Appends the converted samples of `frames` frames to `out`.
  void convert(const std::int16_t* samples, std::size_t frames, std::vector<std::uint8_t>& out);

 private:
  int channels_;
  double step_;          // input frames per output sample
  double position_ = 0;  // where the next output sample lies, in input frames from `previous_`
  float previous_ = 0;   // the last input frame's mono value
};

}  // namespace ddv::capture
