#include "capture/live_feed.h"

#include <algorithm>
#include <cmath>

namespace ddv::capture {
namespace {

constexpr int kConverterRate = 44100;

std::uint8_t eightBits(float value) {
  return static_cast<std::uint8_t>(std::clamp(std::nearbyint(value / 256 + 128), 0.0f, 255.0f));
}

}  // namespace

LiveFeed::LiveFeed(int rate, int channels)
    : channels_(channels), step_(static_cast<double>(rate) / kConverterRate) {}

void LiveFeed::convert(const std::int16_t* samples, std::size_t frames,
                       std::vector<std::uint8_t>& out) {
  const auto channels = static_cast<std::size_t>(channels_);
  auto mono = [&](std::size_t frame) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += samples[frame * channels + c];
    return sum / static_cast<float>(channels);
  };
  if (step_ == 1) {
    for (std::size_t i = 0; i < frames; ++i) out.push_back(eightBits(mono(i)));
    return;
  }
  // Output sample k lies `position_` frames after the previous block's last frame (index
  // -1), interpolated between the frames on either side of it.
  for (std::size_t i = 0; i < frames; ++i) {
    const float current = mono(i);
    while (position_ < 1) {
      const auto t = static_cast<float>(position_);
      out.push_back(eightBits(previous_ + (current - previous_) * t));
      position_ += step_;
    }
    position_ -= 1;
    previous_ = current;
  }
}

}  // namespace ddv::capture
