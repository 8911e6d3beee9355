// WAV files, bounded input reading and the whole synthesis path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "synth/synth.h"

namespace ddv::synth {
namespace {

// Goes from the highest byte down, so b[at] ends up lowest: the bytes 0x44 0xAC give 0xAC44, which
// is 44100. Nothing checks the range, so at + bytes must lie inside b.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b[at + k];
  return v;
}

TEST(Wav, CanonicalHeaderFor8BitMono) {
  const std::vector<std::uint8_t> samples{1, 2, 3, 4};
  const auto w = wavFile8(samples, 44100);
  // The 44 header bytes and 4 samples. This is an ASSERT because the reads below index into w.
  ASSERT_EQ(w.size(), 48u);
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 48 - 8 = 40.
  EXPECT_EQ(le(w, 4, 4), 40u);
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le(w, 16, 4), 16u);
  EXPECT_EQ(le(w, 20, 2), 1u);
  EXPECT_EQ(le(w, 22, 2), 1u);
  EXPECT_EQ(le(w, 24, 4), 44100u);
  EXPECT_EQ(le(w, 28, 4), 44100u);
  EXPECT_EQ(le(w, 32, 2), 1u);
  EXPECT_EQ(le(w, 34, 2), 8u);
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  EXPECT_EQ(le(w, 40, 4), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin() + 44, w.end()), samples);
}

TEST(Wav, OddDataGetsAPadByte) {
  const auto w = wavFile8(std::vector<std::uint8_t>{9, 9, 9}, 44100);
  // 44 + 3 + 1 pad byte. The RIFF size counts the pad (40), while the data size stays at the 3
  // real samples.
  ASSERT_EQ(w.size(), 48u);
  EXPECT_EQ(le(w, 4, 4), 40u);
  EXPECT_EQ(le(w, 40, 4), 3u);
}

TEST(Wav, SixteenBitStereo) {
  const std::vector<float> wave{0.0f, 1.0f, -128.0f, 200.0f};
  const auto w = wavFile(wave, 48000, 16, 2);
  // Four samples, two channels, two bytes each make 16. A frame is 4 bytes, so sample k starts at
  // 44 + 4k.
  ASSERT_EQ(w.size(), 44u + 16);
  EXPECT_EQ(le(w, 22, 2), 2u);
  EXPECT_EQ(le(w, 24, 4), 48000u);
  EXPECT_EQ(le(w, 28, 4), 192000u);
  EXPECT_EQ(le(w, 32, 2), 4u);
  EXPECT_EQ(le(w, 34, 2), 16u);
  EXPECT_EQ(le(w, 44, 2), 0u);
  // One unit of the wave is 256 steps in 16 bits. So -128 becomes -32768 (0x8000), and 200 would
  // be 51200, beyond the limit of 32767.
  EXPECT_EQ(le(w, 48, 2), 256u);
  EXPECT_EQ(le(w, 50, 2), 256u);  // the second channel is the same
  EXPECT_EQ(le(w, 52, 2), 0x8000u);
  EXPECT_EQ(le(w, 56, 2), 0x7FFFu);  // clipped
}

TEST(Wav, ChannelGainsSilenceOrInvertAChannel) {
  const std::vector<float> wave{1.0f, -2.0f};
  const std::vector<double> silentLeft{0, 1};
  const auto w16 = wavFile(wave, 48000, 16, 2, silentLeft);
  EXPECT_EQ(le(w16, 44, 2), 0u);
  EXPECT_EQ(le(w16, 46, 2), 256u);
  EXPECT_EQ(le(w16, 48, 2), 0u);
  // -2 becomes -512, which le reads unsigned as 65536 - 512.
  EXPECT_EQ(le(w16, 50, 2), 0x10000u - 512);
  const std::vector<double> opposite{1, -1};
  const auto w8 = wavFile(wave, 44100, 8, 2, opposite);
  // Eight-bit samples are centred on 128: 1 gives 129 and its inverse 127, -2 gives 126 and 130.
  EXPECT_EQ(std::vector<std::uint8_t>(w8.begin() + 44, w8.end()),
            (std::vector<std::uint8_t>{129, 127, 126, 130}));
  // Two gains given for three channels are refused.
  EXPECT_THROW(wavFile(wave, 44100, 8, 3, opposite), SynthError);
}

TEST(Wav, QuantisationRoundsAndClips) {
  const std::vector<float> wave{0.0f, 0.49f, 0.5f, -0.5f, -128.0f, -300.0f, 127.0f, 128.0f};
  // Halves round away from zero before 128 is added: 0.5 becomes 129 and -0.5 becomes 127.
  EXPECT_EQ(quantise8(wave), (std::vector<std::uint8_t>{128, 128, 129, 127, 0, 0, 255, 255}));
}

TEST(Wav, SynthesizeTapeIsHeaderAndSamples) {
  const TapeData tape = tapeFromBytes(std::vector<std::uint8_t>{1, 2, 3});
  const auto wav = synthesizeTape(tape);
  const auto samples = synthesizeSamples(tape);
  // Equal sizes also keep the comparison below from running past the end of wav.
  ASSERT_EQ(le(wav, 40, 4), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), wav.begin() + 44));
  EXPECT_EQ(wav, synthesizeTape(tape));
}

// The input is read no further than the largest tape file and one byte more.
TEST(Files, AnInputLongerThanTheLargestTapeFileIsRefused) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("ddv-synth-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  struct Case {
    std::size_t size;
    bool fiad;
    bool refused;
  };
  // Plain data may be 255 records of 64 bytes, 16320. A FIAD file has a 128-byte header and whole
  // 256-byte sectors: 255 records need 64 sectors, so 128 + 16384 = 16512.
  const Case cases[] = {{0, false, false},    {16320, false, false}, {16321, false, true},
                        {16512, true, false}, {16513, true, true},   {1 << 20, true, true}};
  const std::string path = (folder / "input").string();
  for (const Case& c : cases) {
    {
      // The inner block closes the stream, so the bytes are in the file before it is read.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << std::string(c.size, 'x');
    }
    if (c.refused) {
      EXPECT_THROW(readTapeInput(path, c.fiad), SynthError) << c.size;
    } else {
      EXPECT_EQ(readTapeInput(path, c.fiad).size(), c.size);
    }
  }
  try {
    // This device has no end, so the call returns only if reading stops at the limit.
    readTapeInput("/dev/zero", false);
    ADD_FAILURE() << "/dev/zero was taken";
  } catch (const SynthError& e) {
    EXPECT_STREQ(e.what(),
                 "/dev/zero: longer than the largest tape file (255 records: 16320 bytes of data)");
  }
  EXPECT_THROW(readFile((folder / "missing").string()), SynthError);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ddv::synth
