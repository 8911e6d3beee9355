/*
 * Checks how a WAV header is judged before decoding, and that the header writer and reader agree.
 * Most cases patch or build header bytes, write them to a file in a temporary folder and read the
 * format back through an opened InputFile. The resulting format tells whether the recording can be
 * read, whether its rate is unusual and how to describe it to the user. The shell command offered
 * for preparing a recording is checked as plain text, without any file.
 */
#include "formats/recording_format.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>

#include "support/headless_run.h"

namespace ddv {
namespace {

using test::TempFolder;

// A canonical 44-byte header with the given format fields.
std::vector<std::uint8_t> header(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits) {
  std::vector<std::uint8_t> bytes = test::wavBytes({1, 2, 3});
  // Stores the low `size` bytes of the value least significant first, as WAV fields need: 44100
  // (0xAC44) in 4 bytes becomes 44 AC 00 00.
  const auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int k = 0; k < size; ++k)
      bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
  };
  put(20, tag, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(34, bits, 2);
  return bytes;
}

// Writes to a relative path, so the caller must keep a TempFolder alive around the call.
RecordingFormat formatOf(const std::vector<std::uint8_t>& bytes) {
  test::writeBytes("f.wav", bytes);
  InputFile in;
  in.open("f.wav");
  return readRecordingFormat(in);
}

TEST(RecordingFormat, WhatTheDecoderReadsAndWhatItSays) {
  struct FormatCase {
    std::vector<std::uint8_t> bytes;
    bool readable;
    bool otherRate;
    const char* description;
  };
  std::vector<std::uint8_t> notRiff = header(1, 2, 48000, 16);
  notRiff[0] = 'X';
  std::vector<std::uint8_t> formatOf18 = header(1, 1, 44100, 8);
  // A format chunk of 18 bytes starting at 20 ends at 38, two bytes past the plain layout.
  formatOf18[16] = 18;  // "data" then no longer stands at 36
  // Only the readable 22050 Hz case sets otherRate; the 48000 and 8000 Hz files that cannot be
  // read leave it false.
  const FormatCase cases[] = {
      {header(1, 1, 44100, 8), true, false, "8-bit mono at 44100 Hz"},
      {header(1, 1, 22050, 8), true, true, "8-bit mono at 22050 Hz"},
      {header(1, 2, 48000, 16), false, false, "16-bit stereo at 48000 Hz"},
      {header(3, 1, 44100, 32), false, false, "32-bit float mono at 44100 Hz"},
      {header(2, 6, 8000, 4), false, false, "coded (format 2) 6-channel at 8000 Hz"},
      {formatOf18, false, false,
       "8-bit mono at 44100 Hz, with a header that is not the plain 44-byte one"},
      {notRiff, true, false, ""},  // read as the bytes say, whatever they are
  };
  for (const FormatCase& c : cases) {
    TempFolder folder;
    const RecordingFormat format = formatOf(c.bytes);
    EXPECT_EQ(format.readable(), c.readable) << c.description;
    EXPECT_EQ(format.otherRate(), c.otherRate) << c.description;
    // Without a RIFF/WAVE start there is no description to compare, so the empty text of that case
    // is never checked.
    if (format.riffWave) {
      EXPECT_EQ(format.description(), c.description);
    }
  }
}

TEST(RecordingFormat, ThePrepCommandQuotesNamesForTheShell) {
  // The -8bit goes before the extension and the folder is kept. An apostrophe closes the quotes,
  // is escaped, then reopens them.
  const std::pair<const char*, const char*> cases[] = {
      {"tape.wav", "deduvidiro-prep tape.wav tape-8bit.wav"},
      {"dir/tape.wav", "deduvidiro-prep dir/tape.wav dir/tape-8bit.wav"},
      {"my tape.wav", "deduvidiro-prep 'my tape.wav' 'my tape-8bit.wav'"},
      {"it's.wav", "deduvidiro-prep 'it'\\''s.wav' 'it'\\''s-8bit.wav'"},
  };
  for (const auto& [name, command] : cases) EXPECT_EQ(prepCommand(name), command);
}

// The plain header as written is the one read back: its format, and its data size through
// the first bytes of the file (a stream's unknown size included).
TEST(RecordingFormat, TheCanonicalHeaderWrittenIsTheOneRead) {
  struct HeaderCase {
    std::uint32_t dataSize;
    std::uint32_t rate;
    int bits;
    int channels;
    std::uint32_t riffSize;
    const char* description;
  };
  const HeaderCase cases[] = {
      {3, 44100, 8, 1, 36 + 3 + 1, "8-bit mono at 44100 Hz"},  // a pad byte after odd data
      {kUnknownSize, 44100, 8, 1, kUnknownSize, "8-bit mono at 44100 Hz"},
      {4000, 48000, 16, 2, 36 + 4000, "16-bit stereo at 48000 Hz"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempFolder folder;
    const std::array<std::uint8_t, kHeaderBytes> written =
        canonicalHeader(c.dataSize, c.rate, c.bits, c.channels);
    std::vector<std::uint8_t> bytes(written.begin(), written.end());
    // Eight samples follow whatever size the header declares, so the 4000 case shows that the
    // declared size is returned, not the bytes present.
    bytes.resize(bytes.size() + 8, 128);
    const RecordingFormat format = formatOf(bytes);
    EXPECT_TRUE(format.canonical);
    EXPECT_EQ(format.description(), c.description);
    EXPECT_EQ(format.readable(), c.bits == 8 && c.channels == 1);
    EXPECT_EQ(canonicalDataSize(bytes), c.dataSize);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus data and padding.
    // The top byte is widened first because 128 or more shifted by 24 would overflow an int.
    EXPECT_EQ(written[4] | written[5] << 8 | written[6] << 16 |
                  static_cast<std::uint32_t>(written[7]) << 24,
              c.riffSize);
    EXPECT_EQ(written[32], c.bits / 8 * c.channels);  // bytes per frame
  }
  std::array<std::uint8_t, kHeaderBytes> moved = canonicalHeader(10);
  moved[36] = 'L';  // another chunk where the data should stand
  EXPECT_EQ(canonicalDataSize(moved), std::nullopt);
  EXPECT_EQ(canonicalDataSize(std::span(moved).first(40)), std::nullopt);  // cut short
}

}  // namespace
}  // namespace ddv
