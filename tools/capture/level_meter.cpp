/*
 * Gathers peaks, squares and clipped counts from interleaved samples. add cuts its input at the
 * borders of tenths of a second, and addPart puts each piece into both the per-channel sums and a
 * ring of 20 tenths. endStretch reads and clears the sums; the two queries about recent sound read
 * the ring, which endStretch leaves alone.
 */
#include "capture/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ddv::capture {

double decibels(double magnitude) {
  if (magnitude <= 0) return kSilentDb;
  return std::max(kSilentDb, 20 * std::log10(magnitude / 32768.0));
}

LevelMeter::LevelMeter(int rate, int channels)
    : channels_(channels),
      sums_(static_cast<std::size_t>(channels)),
      tenthFrames_(static_cast<std::uint64_t>(std::max(rate / 10, 1))) {}

void LevelMeter::add(const std::int16_t* samples, std::size_t frames) {
  while (frames > 0) {
    const std::uint64_t tenth = position_ / tenthFrames_;
    // At 44,100 Hz a tenth is 4,410 frames: at position 4,400 there is room for 10, so 100 frames
    // are split into 10 and 90.
    const std::uint64_t room = (tenth + 1) * tenthFrames_ - position_;
    // The slot still holds the tenth 20 before this one, so it is reset before addPart takes a
    // maximum with it.
    if (position_ % tenthFrames_ == 0) {
      tenthPeaks_[tenth % kTenths] = 0;
      clippedBefore_[tenth % kTenths] = clipped_;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, room));
    addPart(samples, n);
    samples += n * static_cast<std::size_t>(channels_);
    frames -= n;
  }
}

void LevelMeter::addPart(const std::int16_t* samples, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  std::int32_t& tenthPeak = tenthPeaks_[(position_ / tenthFrames_) % kTenths];
  for (std::size_t c = 0; c < channels; ++c) {
    std::int32_t peak = 0;
    double squares = 0;
    std::uint64_t clipped = 0;
    for (std::size_t i = c; i < frames * channels; i += channels) {
      const std::int32_t x = samples[i];
      peak = std::max(peak, std::abs(x));
      // Summed as double, since two full-scale squares already exceed a 32-bit integer.
      squares += static_cast<double>(x) * x;
      clipped += (x == 32767 || x == -32768) ? 1 : 0;
    }
    sums_[c].peak = std::max(sums_[c].peak, peak);
    sums_[c].squares += squares;
    tenthPeak = std::max(tenthPeak, peak);
    clipped_ += clipped;
  }
  frames_ += frames;
  position_ += frames;
}

std::vector<ChannelLevel> LevelMeter::endStretch() {
  std::vector<ChannelLevel> levels(sums_.size());
  for (std::size_t c = 0; c < sums_.size(); ++c) {
    levels[c].peakDb = decibels(sums_[c].peak);
    // An empty stretch keeps the default RMS, which avoids dividing by zero.
    if (frames_ > 0)
      levels[c].rmsDb = decibels(std::sqrt(sums_[c].squares / static_cast<double>(frames_)));
    sums_[c] = Sums{};
  }
  frames_ = 0;
  return levels;
}

double LevelMeter::recentPeakDb() const {
  // Rounded up, so a tenth just begun counts: 4,411 frames give 2.
  const std::uint64_t tenths =
      std::min<std::uint64_t>(kTenths, (position_ + tenthFrames_ - 1) / tenthFrames_);
  std::int32_t peak = 0;
  for (std::uint64_t t = 0; t < tenths; ++t) peak = std::max(peak, tenthPeaks_[t]);
  return decibels(peak);
}

bool LevelMeter::clippedRecently() const {
  if (position_ == 0) return false;
  // The oldest tenth still remembered: its count before it is the count two seconds ago.
  const std::uint64_t current = (position_ - 1) / tenthFrames_;
  // With current at 25 the ring holds tenths 6 to 25, so the count noted before tenth 6 is the one
  // to compare.
  const std::uint64_t oldest = current >= kTenths - 1 ? current - (kTenths - 1) : 0;
  return clipped_ > clippedBefore_[oldest % kTenths];
}

}  // namespace ddv::capture
