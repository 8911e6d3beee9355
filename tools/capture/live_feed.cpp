#include "capture/live_feed.h"

namespace ddv::capture {
namespace {

// The mix of the channels: a live take has no first pass to choose one by.
prep::Settings mixed() {
  prep::Settings settings;
  settings.choice = prep::ChannelChoice::kMix;
  return settings;
}

}  // namespace

LiveFeed::LiveFeed(int rate, int channels)
    : channels_(channels),
      preparer_(mixed(), prep::livePlan(mixed(), rate, static_cast<std::size_t>(channels))) {}

void LiveFeed::convert(const std::int16_t* samples, std::size_t frames,
                       std::vector<std::uint8_t>& out) {
  frames_.resize(frames * static_cast<std::size_t>(channels_));
  for (std::size_t i = 0; i < frames_.size(); ++i) frames_[i] = samples[i] / 32768.0f;
  preparer_.push(frames_.data(), frames, out);
}

void LiveFeed::finish(std::vector<std::uint8_t>& out) { preparer_.finish(out); }

}  // namespace ddv::capture
