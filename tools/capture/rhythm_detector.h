#pragma once

#include <cstdint>
#include <vector>

namespace ddv::capture {

// The tape's bit cells per second at nominal speed.
inline constexpr double kNominalBitRate = 1379;

// Hears whether the take carries tape signal. Every bit cell of the tape begins with a
// level change and a 1 bit has a second one in its middle, so the signal's zero crossings
// come half a cell or a whole cell apart, in a steady rhythm. Silence has no crossings;
// noise, speech, music and hum cross at other spacings or at random ones.
//
// Each channel is judged on its own (the other may be silent or carry something else),
// in stretches of a tenth of a second: a stretch is tape signal when its crossings come
// about once or twice a cell and nearly all are half or whole cells apart (allowing for a
// deck running up to a fifth fast or slow).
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
    float dc = 0;        // the running mean, taken off before crossings are found
    float envelope = 0;  // the recent peak swing about the mean
    int side = 0;        // which side of the hysteresis band the signal was last on
    std::int64_t lastCrossing = -1;
    int crossings = 0;  // in the current stretch
    int rhythmic = 0;   // of them, those half or whole cells after the one before
  };
  void endStretch();

  double rate_;
  int channels_;
  std::vector<Channel> state_;
  double cell_;                // samples per bit cell
  std::int64_t stretch_;       // samples per stretch
  std::int64_t position_ = 0;  // frames taken so far
  std::int64_t stretchStart_ = 0;
  std::int64_t lastSignalEnd_ = 0;
  bool signalNow_ = false;
  bool heard_ = false;
};

}  // namespace ddv::capture
