#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep/progress.h"

namespace ddv::prep {

// A recording as read from disk: every channel as floats at full scale 1.0.
struct Recording {
  std::string format;  // container and sample format, as libsndfile names them
  double rate = 0;     // samples per second
  std::vector<std::vector<float>> channels;

  std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
  double seconds() const { return rate > 0 ? frames() / rate : 0; }
};

// Reads any file libsndfile reads (WAV of every sample format, FLAC, AIFF, ...).
// Throws PrepError with a sentence naming the file when it is missing, empty, not
// audio, or holds no samples.
Recording readRecording(const std::string& path, Progress& progress);

}  // namespace ddv::prep
