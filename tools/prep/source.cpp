/*
 * Reduces interleaved frames to the one signal the preparation works on, and lists the signals
 * that can be chosen from a recording. The kind decides everything: the channel index counts only
 * for a single channel, from 0 in the code and from 1 in the texts. The weights describe the same
 * sum that the extraction computes, so a change to one must be made in the other.
 */
#include "prep/source.h"

namespace ddv::prep {

std::string Source::name(std::size_t channels) const {
  switch (kind) {
    case Kind::kMix:
      return "the mix of " + std::to_string(channels) + " channels";
    case Kind::kDifference:
      return "the difference of channels 1 and 2";
    case Kind::kChannel:
      break;
  }
  return "channel " + std::to_string(channel + 1);
}

std::string Source::key() const {
  switch (kind) {
    case Kind::kMix:
      return "mix";
    case Kind::kDifference:
      return "difference";
    case Kind::kChannel:
      break;
  }
  return std::to_string(channel + 1);
}

std::vector<double> Source::weights(std::size_t channels) const {
  std::vector<double> w(channels, 0.0);
  switch (kind) {
    case Kind::kMix:
      for (double& v : w) v = 1.0 / double(channels);
      break;
    case Kind::kDifference:
      // Halved, so that a tape in opposite phase keeps its level.
      w[0] = 0.5;
      if (channels > 1) w[1] = -0.5;
      break;
    case Kind::kChannel:
      w[channel] = 1;
      break;
  }
  return w;
}

// Appends and never clears, so the caller empties `out` between blocks. Frame i starts at frames[i
// * channels]; a difference of a one-channel recording treats the second channel as silence and
// gives half the first.
void Source::take(const float* frames, std::size_t count, std::size_t channels,
                  std::vector<float>& out) const {
  const std::size_t start = out.size();
  out.resize(start + count);
  float* y = out.data() + start;
  switch (kind) {
    case Kind::kChannel:
      for (std::size_t i = 0; i < count; ++i) y[i] = frames[i * channels + channel];
      break;
    case Kind::kDifference:
      for (std::size_t i = 0; i < count; ++i) {
        y[i] = 0.5f * (frames[i * channels] - (channels > 1 ? frames[i * channels + 1] : 0.0f));
      }
      break;
    case Kind::kMix: {
      const float scale = 1.0f / static_cast<float>(channels);
      for (std::size_t i = 0; i < count; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
        y[i] = sum * scale;
      }
      break;
    }
  }
}

// Single channels come first, so entry c is channel c.
std::vector<Source> candidates(std::size_t channels) {
  std::vector<Source> list;
  for (std::size_t c = 0; c < channels; ++c) list.push_back({Source::Kind::kChannel, c});
  if (channels > 1) list.push_back({Source::Kind::kMix, 0});
  if (channels == 2) list.push_back({Source::Kind::kDifference, 0});
  return list;
}

}  // namespace ddv::prep
