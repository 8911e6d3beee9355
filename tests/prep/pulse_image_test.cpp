/*
 * Builds small CSW 2 pulse images in memory, checks their header and pulse data byte by byte, then
 * saves them and reads them back as samples at two levels. The writer's output also feeds the
 * other tests: plain run lengths and damaged images are made by patching or cutting a good image
 * at fixed offsets of its 52-byte header and the data behind it. PulseImageReader is asked
 * directly for samples and seeks, RecordingReader for treating an image as an ordinary take and
 * for the PrepError that names what is wrong.
 */
#include "prep/pulse_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "prep/prep_error.h"
#include "prep/recording.h"
#include "support/headless_run.h"

namespace ddv::prep {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;
using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// reader opens it.
void save(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes imageOf(const std::vector<std::uint32_t>& pulses, std::uint32_t rate, bool high) {
  PulseImageWriter writer(rate, high, "deduvidiro test");
  for (std::uint32_t p : pulses) writer.add(p);
  return writer.finish();
}

// The top byte is cast before its shift: it would otherwise be promoted to a signed int, and a
// value of 128 or more would land on the sign bit.
std::uint32_t little(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The data after the header, inflated by zlib itself.
Bytes inflated(const Bytes& image) {
  Bytes out(1 << 20);
  // Goes in as the room in the buffer and comes back as the number of bytes inflated; data beyond
  // 1 MiB would not give Z_OK.
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, image.data() + 52, image.size() - 52), Z_OK);
  out.resize(size);
  return out;
}

TEST(PulseImage, TheHeaderSaysWhatTheFormatPutsWhere) {
  const Bytes image = imageOf({16, 16, 32, 300, 70000}, 48000, true);
  ASSERT_GT(image.size(), 52u);
  EXPECT_EQ(std::memcmp(image.data(), "Compressed Square Wave\x1a", 23), 0);
  EXPECT_EQ(image[23], 2);  // major version
  EXPECT_EQ(image[24], 0);  // minor
  EXPECT_EQ(little(image, 25), 48000u);
  EXPECT_EQ(little(image, 29), 5u);  // pulses
  EXPECT_EQ(image[33], 2);           // Z-RLE
  EXPECT_EQ(image[34], 1);           // starts high
  EXPECT_EQ(image[35], 0);           // no extension
  // The name's field is 16 bytes, 36 to 51, so these 15 characters leave one zero byte at its end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 36), 15), "deduvidiro test");
  EXPECT_EQ(image[51], 0);
  // A pulse of up to 255 samples is a byte; a longer one a zero and four bytes.
  const Bytes want = {16, 16, 32, 0, 44, 1, 0, 0, 0, 0x70, 0x11, 1, 0};
  // Long lengths are stored low byte first: 300 = 1 * 256 + 44 gives 44, 1, 0, 0, and 70000 =
  // 0x11170 gives 0x70, 0x11, 1, 0.
  EXPECT_EQ(inflated(image), want);
}

TEST(PulseImage, ReadsBackAsTwoLevelsAtItsRate) {
  const fs::path folder = freshFolder("pulse-image");
  for (const bool high : {false, true}) {
    save(folder / "a.csw", imageOf({3, 2, 300, 1}, 22050, high));
    PulseImageReader reader((folder / "a.csw").string());
    EXPECT_EQ(reader.rate(), 22050u);
    EXPECT_EQ(reader.pulses(), 4u);
    EXPECT_EQ(reader.samples(), 306u);
    EXPECT_EQ(reader.application(), "deduvidiro test");
    // Room for more than the 306 samples, so that the end of the image is what stops the read.
    std::vector<float> samples(400, 9);
    ASSERT_EQ(reader.read(samples.data(), 400), 306u);
    const float first = high ? 0.5f : -0.5f;
    for (std::size_t i = 0; i < 306; ++i) {
      // The level flips where a pulse ends, at the running sums 3, 5 and 305. Sample 4 has one
      // flip behind it and is opposite to the first, sample 5 has two and is back at it.
      const int flipped = (i >= 3) + (i >= 5) + (i >= 305);
      EXPECT_EQ(samples[i], flipped % 2 ? -first : first) << i;
    }
    EXPECT_EQ(reader.read(samples.data(), 10), 0u);
    // Again from the start, and from a sample inside a long pulse, in small reads.
    ASSERT_TRUE(reader.seek(100));
    // The 300-sample pulse covers samples 5 to 304, so 205 samples from 100 end exactly on its
    // last one. The next read finds only sample 305, on the other level.
    ASSERT_EQ(reader.read(samples.data(), 205), 205u);
    EXPECT_EQ(samples[0], first);
    EXPECT_EQ(samples[204], first);
    ASSERT_EQ(reader.read(samples.data(), 5), 1u);
    EXPECT_EQ(samples[0], -first);
    // Sample 305 is the last; a seek to the length itself is refused.
    EXPECT_FALSE(reader.seek(306));
    reader.rewind();
    ASSERT_EQ(reader.read(samples.data(), 4), 4u);
    EXPECT_EQ(samples[3], -first);
  }
}

TEST(PulseImage, IsATakeLikeAnyRecording) {
  const fs::path folder = freshFolder("pulse-take");
  std::vector<std::uint32_t> pulses(1000, 16);
  save(folder / "take", imageOf(pulses, 44100, false));  // told by its signature
  RecordingReader reader((folder / "take").string());
  EXPECT_EQ(reader.format(), "CSW 2 pulse image, Z-RLE");
  EXPECT_EQ(reader.rate(), 44100);
  EXPECT_EQ(reader.channels(), 1u);
  EXPECT_EQ(reader.frames(), 16000u);
  EXPECT_TRUE(reader.seeksExactly());
  std::vector<float> frames;
  EXPECT_EQ(reader.read(frames, 20), 20u);
  EXPECT_EQ(frames[15], -0.5f);
  EXPECT_EQ(frames[16], 0.5f);
}

// Plain run lengths (compression 1) are read too.
Bytes plainImage(const Bytes& runs, std::uint32_t pulses) {
  // Only the header of this one-pulse image is kept; its compressed data is cut off, and the
  // compression and pulse count are overwritten to suit the runs.
  Bytes image = imageOf({1}, 44100, false);
  image.resize(52);
  image[33] = 1;
  for (int k = 0; k < 4; ++k) image[29 + k] = (pulses >> (8 * k)) & 0xff;
  image.insert(image.end(), runs.begin(), runs.end());
  return image;
}

TEST(PulseImage, ReadsPlainRunLengths) {
  const fs::path folder = freshFolder("pulse-plain");
  // The zero announces a four-byte length, 0, 1, 0, 0 = 256, so seven bytes hold three pulses.
  save(folder / "a.csw", plainImage({5, 0, 0, 1, 0, 0, 7}, 3));
  PulseImageReader reader((folder / "a.csw").string());
  EXPECT_FALSE(reader.compressed());
  EXPECT_EQ(reader.samples(), 5u + 256 + 7);
}

TEST(PulseImage, WhatIsWrongWithAnImageIsSaid) {
  const fs::path folder = freshFolder("pulse-bad");
  const Bytes good = imageOf({16, 32, 16}, 44100, false);
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes rate0 = good;
  std::fill(rate0.begin() + 25, rate0.begin() + 29, 0);
  Bytes cut = good;
  // A zlib stream ends in a four-byte checksum, so six bytes take that and the last two of the
  // data before it.
  cut.resize(cut.size() - 6);  // into the zlib stream
  Bytes fewer = good;
  // Byte 29 is the low byte of the pulse count, which was 3.
  fewer[29] = 4;
  const Bytes noLength = plainImage({16, 0, 0, 0, 0, 0}, 2);
  // The zero promises four bytes of length, but only two follow.
  const Bytes cutLength = plainImage({16, 0, 1, 0}, 2);
  // Two pulses of 2^32 - 1 samples at 44.1 kHz: 54 hours.
  const Bytes endless = plainImage({0, 255, 255, 255, 255, 0, 255, 255, 255, 255}, 2);
  Bytes garbled = good;
  garbled[53] ^= 0xff;  // the zlib header's check
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {Bytes(good.begin(), good.begin() + 20), "not a pulse image: its first bytes are not CSW's"},
      {with(0, 'c'), "not a pulse image: its first bytes are not CSW's signature"},
      {with(23, 1), "a CSW pulse image of version 1.0; only version 2 is read"},
      {with(23, 3), "version 3.0; only version 2 is read"},
      {Bytes(good.begin(), good.begin() + 40), "the pulse image's header is cut short"},
      {rate0, "at a sample rate of 0 Hz is no tape recording's"},
      {with(33, 3), "compression 3, which is none of CSW's"},
      {cut, "the compressed pulses (Z-RLE) are cut short before their end"},
      {garbled, "the compressed pulses (Z-RLE) are damaged (zlib: "},
      {fewer, "the header says 4 pulses, the data holds 3"},
      {with(29, 2), "the header says 2 pulses, the data holds more"},
      {noLength, "a pulse of no length"},
      {cutLength, "the last pulse's length is cut short"},
      {endless, "its pulses add up to more than 3 hours, longer than any side of a cassette"},
      {plainImage({}, 0), "the pulse image holds no pulses"},
  };
  for (const auto& [bytes, message] : cases) {
    save(folder / "bad.csw", bytes);
    try {
      // Opening alone must throw, without a single read, so even a wrong pulse count or a cut
      // stream has to be noticed here.
      RecordingReader reader((folder / "bad.csw").string());
      ADD_FAILURE() << "accepted, for: " << message;
    } catch (const PrepError& e) {
      // The message must name the file ahead of the fault, whichever check failed.
      EXPECT_NE(std::string(e.what()).find((folder / "bad.csw").string() + ": "),
                std::string::npos);
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ddv::prep
