#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/progress.h"

namespace ddv::prep {

// A recording file open for reading block by block, as often as asked: the preparation
// measures the whole take, then goes through it again. Reads any file libsndfile reads
// (WAV of every sample format, FLAC, AIFF, Ogg, ...), every channel as floats at full
// scale 1. Throws PrepError with a sentence naming the file when it is missing, empty,
// not audio, or holds no samples.
class RecordingReader {
 public:
  explicit RecordingReader(const std::string& path);
  const std::string& format() const { return format_; }  // container and sample format
  double rate() const { return rate_; }
  std::size_t channels() const { return channels_; }
  std::size_t frames() const { return frames_; }  // as the header says
  double seconds() const { return rate_ > 0 ? double(frames_) / rate_ : 0; }
  // Reads up to `count` frames into `frames` (interleaved); returns how many, 0 at the end.
  std::size_t read(std::vector<float>& frames, std::size_t count);
  // Back to the first frame.
  void rewind();

 private:
  struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  std::string path_;
  std::unique_ptr<SNDFILE, Closer> file_;
  std::string format_;
  double rate_ = 0;
  std::size_t channels_ = 0;
  std::size_t frames_ = 0;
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
