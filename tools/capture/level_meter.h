#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ddv::capture {

// The quietest level shown: below it a channel reads as silent (16 bits reach about -96).
inline constexpr double kSilentDb = -90;

// Levels of one channel over one stretch of the take, in dB below full scale: a sample
// of 32767 or -32768 is 0 dBFS; a full-scale square wave has an RMS of 0 dBFS.
struct ChannelLevel {
  double peakDb = kSilentDb;
  double rmsDb = kSilentDb;
};

// Measures each channel's peak and RMS per stretch (one screen frame), and counts the
// clipped samples: those at either end of the 16-bit range, where the sound card's
// converter ran out of room. It also remembers the last two seconds, for the warnings.
class LevelMeter {
 public:
  LevelMeter(int rate, int channels);

  // Takes `frames` frames of interleaved samples.
  void add(const std::int16_t* samples, std::size_t frames);
  // The levels since the last call, per channel; starts the next stretch.
  std::vector<ChannelLevel> endStretch();
  // Clipped samples of every channel since the start.
  std::uint64_t clipped() const { return clipped_; }
  // The highest peak of any channel in the last two seconds.
  double recentPeakDb() const;
  // Whether a sample clipped in the last two seconds.
  bool clippedRecently() const;

 private:
  void addPart(const std::int16_t* samples, std::size_t frames);

  struct Sums {
    std::int32_t peak = 0;
    double squares = 0;
  };
  int channels_;
  std::vector<Sums> sums_;
  std::uint64_t frames_ = 0;  // in the current stretch
  std::uint64_t clipped_ = 0;
  // The last two seconds in tenths: each tenth's peak and the clipped count before it.
  static constexpr std::size_t kTenths = 20;
  std::uint64_t tenthFrames_;
  std::uint64_t position_ = 0;  // frames since the start
  std::array<std::int32_t, kTenths> tenthPeaks_{};
  std::array<std::uint64_t, kTenths> clippedBefore_{};
};

// 20 log10 of a magnitude relative to full scale (32768), never below kSilentDb.
double decibels(double magnitude);

}  // namespace ddv::capture
