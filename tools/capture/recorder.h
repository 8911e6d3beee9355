#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/level_meter.h"
#include "capture/live_feed.h"
#include "capture/rhythm_detector.h"
#include "capture/sample_ring.h"
#include "capture/take_file.h"

namespace ddv::capture {

// Why a take ended.
enum class Ending {
  kSilence,    // tape signal was heard, then none for the set time
  kLimit,      // the longest take asked for was reached
  kKey,        // q or Enter
  kInterrupt,  // Ctrl-C (or a request from outside to stop)
  kDiskFull,   // the take could not be written further
  // The device went away (the session's DeviceWatch says how).
  kDeviceLost,
};

// What the recorder knows of the take at one moment, for the screen.
struct TakeStatus {
  double seconds = 0;                // recorded so far
  std::vector<ChannelLevel> levels;  // of each channel since the last look
  double recentPeakDb = kSilentDb;   // the highest peak of any channel in the last 2 seconds
  std::uint64_t clipped = 0;         // clipped samples since the start
  bool clippingNow = false;          // a sample clipped in the last 2 seconds
  bool signalNow = false;            // tape signal is heard
  bool signalHeard = false;          // tape signal was heard at some time
  double secondsWithoutSignal = 0;
  double stopAfterSilence = 0;  // the set time (0: no stop)
};

// When the level is too low to read well: something plays, but its peaks stay below this.
inline constexpr double kLowLevelDb = -20;
inline constexpr double kSomethingPlaysDb = -60;
bool levelLow(const TakeStatus& status);

// Takes the samples from the ring as they arrive and does everything the take needs with
// them, in order: writes them to the take, measures their levels, listens for tape
// signal, hands the converter's version of them to the live decoding, and decides when
// the take is over by itself.
class Recorder {
 public:
  struct Settings {
    int rate = 44100;
    int channels = 2;
    double stopAfterSilence = 40;  // 0: never
    double maxMinutes = 0;         // 0: no limit
  };
  Recorder(const Settings& settings, SampleRing& ring, TakeFile& take);

  // Takes what the ring holds now, up to a block (a tenth of a second at most), so that
  // the caller looks at the keys and the screen between blocks. Returns the ending when
  // the take ended by itself (the samples after that point are not part of it).
  std::optional<Ending> takeWaiting();
  // Whether the ring was empty at the last look.
  bool idle() const { return idle_; }

  // The status now; starts the next stretch of the level meters.
  TakeStatus status();

  std::uint64_t frames() const { return frames_; }
  // The take has ended: the live decoding's last samples join decoderSamples().
  void finish() { feed_.finish(decoderSamples_); }
  // The converter's samples made since the last call (for the live decoding).
  std::vector<std::uint8_t>& decoderSamples() { return decoderSamples_; }
  // Where the live decoding's samples lie in the take.
  prep::TimeMap decoderTimeMap() const { return feed_.timeMap(); }

 private:
  std::optional<Ending> process(const std::int16_t* samples, std::size_t frames);

  Settings settings_;
  SampleRing& ring_;
  TakeFile& take_;
  LevelMeter meter_;
  RhythmDetector rhythm_;
  LiveFeed feed_;
  std::vector<std::int16_t> block_;
  std::vector<std::uint8_t> decoderSamples_;
  std::uint64_t frames_ = 0;
  std::uint64_t limitFrames_ = 0;  // 0: none
  bool idle_ = true;
};

}  // namespace ddv::capture
