#pragma once
// A take: one recording of the tape, as the user gave it.

#include <cstdint>
#include <string>

namespace ddv::rescue {

struct TakeInfo {
  std::string path;        // as given on the command line
  std::string name;        // its file name, as the report and the record lines name it
  std::uint64_t size = 0;  // bytes
  std::string sha256;      // of the whole file, lower-case hexadecimal
  std::string format;      // container and sample format, as libsndfile names them
  double sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;  // 0 when the format has no fixed depth (Ogg, ...)
  std::uint64_t frames = 0;

  double seconds() const { return sampleRate > 0 ? frames / sampleRate : 0; }
  // Already in the converter's own form: a WAV file with the canonical 44-byte header
  // and 8-bit unsigned mono samples, which the converter can read as it is.
  bool converterReady = false;
  // The name of an earlier take that holds the very same bytes: this one is not read.
  std::string sameAs;
};

// Opens the take to learn its format and reads it once for its SHA-256. Throws
// RescueError with a sentence naming the file when it is missing, empty or not audio.
TakeInfo inspectTake(const std::string& path);

// The SHA-256 of a file's bytes, in lower-case hexadecimal. Throws RescueError.
std::string sha256OfFile(const std::string& path);

}  // namespace ddv::rescue
