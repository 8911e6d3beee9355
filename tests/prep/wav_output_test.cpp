/*
 * Checks how signed swings become 8-bit samples and how those samples reach the disk as a mono
 * 44100 Hz WAV. The first test gives quantise one swing at a time with a fresh clip counter. The
 * second writes through an OutputFile, commits it and reads the file back as raw bytes, checking
 * each header field by its offset.
 */
#include "prep/wav_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "prep/prep_error.h"
#include "support/headless_run.h"

namespace ddv::prep {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The top byte is widened before its shift, since 128 or more shifted by 24 would not fit an int.
// Needs at + 3 < b.size().
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(Quantise, RoundsAboutTheCentreAndHoldsTheEnds) {
  struct Case {
    float swing;
    std::uint8_t sample;
    bool clipped;
  };
  // Clipping is judged after rounding: -128.4 rounds to -128, which still fits as 0, while -128.6
  // rounds to -129 and is counted.
  const Case cases[] = {{0, 128, false},      {0.49f, 128, false}, {0.51f, 129, false},
                        {-0.51f, 127, false}, {90, 218, false},    {-90, 38, false},
                        {127, 255, false},    {127.6f, 255, true}, {-128.4f, 0, false},
                        {-128.6f, 0, true},   {400, 255, true}};
  for (const Case& c : cases) {
    std::size_t clipped = 0;
    EXPECT_EQ(quantise({c.swing}, clipped).at(0), c.sample) << c.swing;
    EXPECT_EQ(clipped, c.clipped ? 1u : 0u) << c.swing;
  }
}

TEST(WriteWav, WritesTheCanonicalHeaderAndTheSamplesAndNothingElse) {
  const fs::path out = freshFolder("canonical") / "out.wav";
  const std::vector<std::uint8_t> samples = {128, 0, 255, 37, 200};
  OutputFile file(out.string());
  writeWav(file, samples);
  file.commit();
  const std::vector<std::uint8_t> b = fileBytes(out);
  ASSERT_EQ(b.size(), 44u + samples.size() + 1);  // RIFF pads odd-sized data to even
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // Five samples make a 50-byte file, so this size is 42 and includes the pad byte, while the data
  // size below stays 5.
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);            // fmt chunk size
  EXPECT_EQ(le32(b, 20), 1u | 1u << 16);  // PCM, one channel
  EXPECT_EQ(le32(b, 24), 44100u);         // samples per second
  EXPECT_EQ(le32(b, 28), 44100u);         // bytes per second
  EXPECT_EQ(le32(b, 32), 1u | 8u << 16);  // block align 1, 8 bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(le32(b, 40), samples.size());
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.begin() + 49), samples);
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), {}), 1);  // no temporary left
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

}  // namespace
}  // namespace ddv::prep
