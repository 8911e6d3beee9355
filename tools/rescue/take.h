#pragma once
// A take: one recording of the tape, as the user gave it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "prep/take_tags.h"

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

  // What went wrong with it, for its note and the report; empty when nothing did.
  std::string problem;
  bool unreadable = false;               // it could not be read at all: left out
  bool changed = false;                  // its size or time changed while it was read
  double damagedAt = -1;                 // the second it could not be read past, if any
  std::size_t nonFinite = 0;             // samples read as 0: NaN, infinite or huge
  std::int64_t modifiedNanoseconds = 0;  // when it was last changed, as inspected
  // Where it came from, as the file says (the recorder writes it): label, note, date,
  // device, software.
  prep::TakeTags provenance;
  // The pulse image written of it (--pulses), from which reading, and its size.
  std::string pulseImage;
  std::string pulseReading;
  std::uint64_t pulseImageBytes = 0;
};

// Opens the take to learn its format and reads it once for its SHA-256. Throws
// RescueError with a sentence naming the file when it is missing, empty, not audio, or
// at a sample rate no tape has (4 kHz to 1 MHz are read).
TakeInfo inspectTake(const std::string& path);

// Whether the take's file is still what inspectTake found (its size and modification
// time); when not, it is marked changed, its size and SHA-256 are taken again (what it
// holds now) and the problem says so.
void checkUnchanged(TakeInfo& take);

// The SHA-256 of a file's bytes, in lower-case hexadecimal. Throws RescueError.
std::string sha256OfFile(const std::string& path);
// The same of bytes in memory.
std::string sha256Of(std::span<const std::uint8_t> bytes);

}  // namespace ddv::rescue
