#include "capture/rhythm_detector.h"

#include <algorithm>
#include <cmath>

namespace ddv::capture {
namespace {

// Swings below this (about -50 dBFS) are not looked at: the noise floor of a quiet input.
constexpr float kFloor = 100;
// The hysteresis band is this share of the recent peak swing: well inside a tape
// signal's swing, so its edges are found, and well above the noise on it.
constexpr float kBandShare = 0.3f;
// The mean follows over about 20 ms; the peak decays to a third in about 50 ms.
constexpr double kMeanSeconds = 0.02;
constexpr double kDecaySeconds = 0.05;

}  // namespace

RhythmDetector::RhythmDetector(double rate, int channels, double bitRate)
    : rate_(rate),
      channels_(channels),
      state_(static_cast<std::size_t>(channels), Channel(rate / bitRate)),
      stretch_(static_cast<std::int64_t>(rate / 10)) {}

void RhythmDetector::add(const std::int16_t* samples, std::size_t frames) {
  const float meanWeight = static_cast<float>(1 / (kMeanSeconds * rate_));
  const float decay = static_cast<float>(std::exp(-1 / (kDecaySeconds * rate_)));
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t n = std::min<std::size_t>(
        frames - done, static_cast<std::size_t>(stretchStart_ + stretch_ - position_));
    for (int c = 0; c < channels_; ++c) {
      Channel& ch = state_[static_cast<std::size_t>(c)];
      const std::int16_t* x =
          samples + (done * static_cast<std::size_t>(channels_)) + static_cast<std::size_t>(c);
      for (std::size_t i = 0; i < n; ++i, x += channels_) {
        const float value = *x;
        ch.dc += (value - ch.dc) * meanWeight;
        const float swing = value - ch.dc;
        ch.envelope = std::max(std::fabs(swing), ch.envelope * decay);
        const float band = std::max(kFloor, ch.envelope * kBandShare);
        const int side = swing > band ? 1 : swing < -band ? -1 : ch.side;
        if (side != ch.side && ch.side != 0) {
          const auto at = static_cast<double>(position_ + static_cast<std::int64_t>(i));
          ch.inRhythm += ch.rhythm.edge(at).rhythmLength;
        }
        ch.side = side;
      }
    }
    position_ += static_cast<std::int64_t>(n);
    done += n;
    if (position_ == stretchStart_ + stretch_) endStretch();
  }
}

void RhythmDetector::endStretch() {
  bool signal = false;
  for (Channel& ch : state_) {
    signal = signal || ch.inRhythm >= 0.5 * static_cast<double>(stretch_);
    ch.inRhythm = 0;
  }
  signalNow_ = signal;
  if (signal) {
    heard_ = true;
    lastSignalEnd_ = position_;
  }
  stretchStart_ = position_;
}

double RhythmDetector::secondsWithoutSignal() const {
  return static_cast<double>(position_ - lastSignalEnd_) / rate_;
}

}  // namespace ddv::capture
