#pragma once

#include <cstdint>
#include <vector>

#include "prep/cell_rhythm.h"

namespace ddv::capture {

// The tape's bit cells per second at nominal speed.
inline constexpr double kNominalBitRate = 1379;

// Hears whether the take carries tape signal: the cell rhythm of its edges, as the
// preparation's tape gate hears it (prep/cell_rhythm.h). Silence has no edges; noise,
// speech, music and hum have edges at other spacings or at random ones.
//
// Each channel is judged on its own (the other may be silent or carry something else),
// in stretches of a tenth of a second: its edges are the crossings of a hysteresis band
// about the running mean, and a stretch is tape signal when at least half of it lies in
// runs of cell rhythm.
class RhythmDetector {
 public:
  RhythmDetector(double rate, int channels, double bitRate = kNominalBitRate);

  // Takes `frames` frames of interleaved samples.
  void add(const std::int16_t* samples, std::size_t frames);

  // Whether the last whole stretch was tape signal on any channel.
  bool signalNow() const { return signalNow_; }
  // Whether any stretch so far was.
  bool signalHeard() const { return heard_; }
  // Seconds of the take since the end of the last stretch of tape signal (since the
  // start when there was none).
  double secondsWithoutSignal() const;

 private:
  struct Channel {
    explicit Channel(double cell) : rhythm(cell) {}
    float dc = 0;        // the running mean, taken off before crossings are found
    float envelope = 0;  // the recent peak swing about the mean
    int side = 0;        // which side of the hysteresis band the signal was last on
    prep::CellRhythm rhythm;
    double inRhythm = 0;  // samples of the current stretch found in rhythm
  };
  void endStretch();

  double rate_;
  int channels_;
  std::vector<Channel> state_;
  std::int64_t stretch_;       // samples per stretch
  std::int64_t position_ = 0;  // frames taken so far
  std::int64_t stretchStart_ = 0;
  std::int64_t lastSignalEnd_ = 0;
  bool signalNow_ = false;
  bool heard_ = false;
};

}  // namespace ddv::capture
