#pragma once

#include <cstdint>
#include <vector>

#include "prep/streaming_preparer.h"

namespace ddv::capture {

// Turns the captured samples into what the converter reads, 8-bit unsigned mono at 44,100
// samples a second, through the streaming preparation of deduvidiro-prep, set up as for a
// take that arrives live (nothing measured in advance): the channels' mix, resampled,
// filtered, levelled, rebuilt through its edges inside the stretches in tape rhythm,
// silence elsewhere. Only the live decoding reads this; the take itself keeps every bit.
class LiveFeed {
 public:
  LiveFeed(int rate, int channels);

  // Appends the samples ready after `frames` more frames to `out` (the preparation runs a
  // few hundred milliseconds behind).
  void convert(const std::int16_t* samples, std::size_t frames, std::vector<std::uint8_t>& out);
  // The take has ended: appends the rest.
  void finish(std::vector<std::uint8_t>& out);
  // Where each of its samples lies in the take (the preparation's change of speed).
  prep::TimeMap timeMap() const { return preparer_.findings().gate.timeMap; }

 private:
  int channels_;
  prep::Preparer preparer_;
  std::vector<float> frames_;  // the samples at full scale 1
};

}  // namespace ddv::capture
