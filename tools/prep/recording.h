#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/progress.h"
#include "prep/pulse_image.h"

namespace ddv::prep {

// The sample rates a tape recording can have: below the lowest no bit cell survives, above
// the highest the rate field is no rate (and what is sized by it would be huge).
inline constexpr double kLowestRate = 4000;
inline constexpr double kHighestRate = 1e6;
// A float sample beyond this many times full scale is no sound: read as 0, like NaN.
inline constexpr float kLargestSample = 1000;

// Where a take could not be read on: the second, and the decoder's words.
struct Damage {
  double seconds = 0;
  std::string words;

  // What every report says of it: "cannot be read past 81.27 s (a read error)".
  std::string described() const;
};

// A recording file open for reading block by block, as often as asked: the preparation
// measures the whole take, then goes through it again. Reads any file libsndfile reads
// (WAV of every sample format, FLAC, AIFF, Ogg, ...), and pulse images (CSW: one channel
// of two levels, pulse_image.h), every channel as floats at full scale 1; samples that are no
// numbers (NaN, infinite, absurdly large) read as 0 and are counted. Throws PrepError with a
// sentence naming the file when it is missing, empty, not audio, at a rate no tape has, or holds no
// samples. A read error part way throws too, unless the damage is to be kept (keepBeforeDamage):
// the take then ends there and damage() says where and why.
class RecordingReader {
 public:
  explicit RecordingReader(const std::string& path, bool keepBeforeDamage = false);
  const std::string& format() const { return format_; }  // container and sample format
  double rate() const { return rate_; }
  std::size_t channels() const { return channels_; }
  std::size_t frames() const { return frames_; }  // as the header says
  double seconds() const { return rate_ > 0 ? double(frames_) / rate_ : 0; }
  // Reads up to `count` frames into `frames` (interleaved); returns how many, 0 at the end.
  std::size_t read(std::vector<float>& frames, std::size_t count);
  // Back to the first frame.
  void rewind();
  // Samples read as 0 because they were no numbers, in the first pass over the take.
  std::size_t nonFinite() const { return nonFinite_; }
  const std::optional<Damage>& damage() const { return damage_; }
  // Whether seek() lands on the exact frame: plain samples do; a codec's decoder may not.
  bool seeksExactly() const { return exactSeek_; }
  // To frame `frame`, read on from there as if read up to it; false past the end.
  bool seek(std::size_t frame);

 private:
  struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  std::string path_;
  std::unique_ptr<SNDFILE, Closer> file_;
  std::unique_ptr<PulseImageReader> pulses_;  // instead, for a pulse image
  std::string format_;
  double rate_ = 0;
  std::size_t channels_ = 0;
  std::size_t frames_ = 0;
  bool keepBeforeDamage_ = false;
  std::size_t at_ = 0;  // frames read since the start or the last rewind
  bool secondPass_ = false;
  std::size_t nonFinite_ = 0;
  std::optional<Damage> damage_;
  bool exactSeek_ = false;
};

// A whole recording in memory: every channel as floats at full scale 1.0.
struct Recording {
  std::string format;
  double rate = 0;
  std::vector<std::vector<float>> channels;

  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
  double seconds() const { return rate > 0 ? frames() / rate : 0; }
};

// Reads a whole recording (for tests and measurements; the tool streams).
Recording readRecording(const std::string& path, Progress& progress);

}  // namespace ddv::prep
