#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/input_file.h"

namespace ddv {

// The decoder takes the bytes after the first 44 as 8-bit unsigned mono samples, whatever
// the header says. A RIFF/WAVE file says what its samples really are; one the decoder
// would misread (16 bits, stereo, floats, an extensible header, chunks before the samples)
// is stopped before the scan and sent to the prep tool instead.

// The plain header's length, which the decoder takes any file's header to be: the samples
// start after it, at byte number 45 (byte number n is the file's byte n - 1).
inline constexpr std::int64_t kHeaderBytes = 44;
inline constexpr std::int64_t kFirstSampleByte = kHeaderBytes + 1;

// The sample rate the templates and the bit timing were made for.
inline constexpr std::uint32_t kRecordingRate = 44100;

// The plain header, the one place it is laid out: "RIFF" and the size after it, "WAVE", a
// 16-byte "fmt " chunk of integer PCM, "data" at 36 and its size at 40, the samples after
// it. A stream's sizes are unknown (kUnknownSize, "to the end"): a data size of kUnknownSize
// makes the RIFF size unknown too.
inline constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
std::array<std::uint8_t, kHeaderBytes> canonicalHeader(std::uint32_t dataSize,
                                                       std::uint32_t rate = kRecordingRate,
                                                       int bits = 8, int channels = 1);
// The data size the plain header in `header` (a file's first bytes) gives; none when the file
// does not begin with it ("RIFF", "WAVEfmt " at 8, "data" at 36).
std::optional<std::uint32_t> canonicalDataSize(std::span<const std::uint8_t> header);

struct RecordingFormat {
  bool riffWave = false;    // the file begins as a RIFF/WAVE file; nothing below is known else
  bool hasFormat = false;   // a "fmt " chunk was found
  bool canonical = false;   // the plain 44-byte header: a 16-byte "fmt " at 12, "data" at 36
  bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE (tag below: its sub-format's)
  std::uint16_t tag = 0;    // 1 integer PCM, 3 float
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  // Not RIFF/WAVE but another recording's container ("a FLAC file"), which the decoder
  // would scan as noise; empty for other bytes.
  std::string otherAudio;

  // What the decoder reads as it is: any file that is not RIFF/WAVE nor another audio
  // container, or the plain header with 8-bit PCM mono samples.
  bool readable() const;
  // Readable, but recorded at another rate than the templates'.
  bool otherRate() const { return riffWave && readable() && rate != kRecordingRate; }
  // "16-bit stereo at 48000 Hz", with what makes the header unusual after a comma.
  std::string description() const;
};

// Reads the format from the open file's RIFF chunks (the first few kilobytes at most).
RecordingFormat readRecordingFormat(InputFile& input);

// The command that writes every tape file of `recording` into a folder beside `saved`
// (the file saved from it), named for it: "deduvidiro-rescue side.wav -o GAME_files/".
std::string rescueCommand(const std::string& recording, const std::string& saved);

// The command that prepares `recording` for the converter, names quoted for a shell:
// "deduvidiro-prep tape.wav tape-8bit.wav".
std::string prepCommand(const std::string& recording);

// For a recording at another rate whose scan failed: "; tape.wav is at 48000 Hz, not
// 44100: deduvidiro-prep tape.wav tape-8bit.wav prepares it".
std::string rateAdvice(const std::string& recording, const RecordingFormat& format);

}  // namespace ddv
