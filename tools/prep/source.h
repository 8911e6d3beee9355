#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ddv::prep {

// The one signal prepared from a recording of several channels: one of them, their mean,
// or the first minus the second (a tape recorded in opposite phase on the two, which
// the mean would cancel).
struct Source {
  enum class Kind { kChannel, kMix, kDifference };
  Kind kind = Kind::kChannel;
  std::size_t channel = 0;

  // "channel 2", "the mix of 2 channels", "the difference of channels 1 and 2"
  std::string name(std::size_t channels) const;
  // The short name for the JSON report: "1", "mix", "difference".
  std::string key() const;
  // Each channel's weight in the signal.
  std::vector<double> weights(std::size_t channels) const;
  // The signal of `count` interleaved frames, appended to `out`.
  void take(const float* frames, std::size_t count, std::size_t channels,
            std::vector<float>& out) const;
};

// Every candidate of a recording of `channels` channels: each channel, and for more than
// one their mix, and for two their difference.
std::vector<Source> candidates(std::size_t channels);

}  // namespace ddv::prep
