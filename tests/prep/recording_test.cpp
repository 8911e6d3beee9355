/*
 * Drives the reading of sound files from three sides: what a readable file gives back, how an
 * unreadable one is refused, and whether reading ahead on threads changes anything. The inputs are
 * made on the spot by writeSound, or as raw bytes for the bad files, in a folder for each test. In
 * the last test RecordingReader's own output is the reference and ReadAhead has to match it
 * exactly, so a lossy codec can be tested as strictly as PCM.
 */
#include "prep/recording.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "prep/prep_error.h"
#include "prep/read_ahead.h"
#include "support/headless_run.h"

namespace ddv::prep {
namespace {

namespace fs = std::filesystem;
using test::freshFolder;

// Writes interleaved frames through libsndfile in the given format.
void writeSound(const fs::path& path, int format, int rate, int channels,
                const std::vector<float>& interleaved) {
  // libsndfile counts frames here, one sample for each channel, hence the division: 200000 floats
  // on 2 channels are 100000 frames. An empty vector leaves a file with a header and no frames.
  // The ASSERT leaves just this helper, so after a failed open the calling test runs on.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(file);
}

TEST(ReadRecording, ReadsEveryChannelOfAnyFormatAtFullScale) {
  struct Case {
    const char* name;
    int format;
    const char* formatWord;
  };
  const Case cases[] = {{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "Signed 16 bit"},
                        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "Signed 24 bit"},
                        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "32 bit float"},
                        {"d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC"},
                        {"e.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "AIFF"}};
  const fs::path folder = freshFolder("formats");
  std::vector<float> frames;
  // Odd frames hold 0.5 and even ones -0.25 on the left, which is why frame 1 and frame 99998 are
  // the ones looked at below. The silent right channel would show samples that slipped across
  // while being taken apart.
  for (int i = 0; i < 100000; ++i) {
    frames.push_back(i % 2 ? 0.5f : -0.25f);  // left
    frames.push_back(0.0f);                   // right
  }
  for (const Case& c : cases) {
    writeSound(folder / c.name, c.format, 48000, 2, frames);
    Progress progress;
    const Recording rec = readRecording((folder / c.name).string(), progress);
    EXPECT_NE(rec.format.find(c.formatWord), std::string::npos) << c.name << ": " << rec.format;
    EXPECT_EQ(rec.rate, 48000);
    ASSERT_EQ(rec.channels.size(), 2u) << c.name;
    ASSERT_EQ(rec.frames(), 100000u) << c.name;
    // One step of 16 bits is 1/32768, about 0.00003, so 1e-4 lets rounding pass but not a wrong
    // scale. The zeros on the right come back exactly in each of these formats.
    EXPECT_NEAR(rec.channels[0][1], 0.5, 1e-4) << c.name;
    EXPECT_NEAR(rec.channels[0][99998], -0.25, 1e-4) << c.name;
    EXPECT_EQ(rec.channels[1][5], 0.0f) << c.name;
  }
}

TEST(ReadRecording, RefusesWhatIsNotARecordingWithAClearMessage) {
  struct Case {
    const char* name;
    std::string content;  // empty: the file is made empty; "-": no file at all
    const char* message;
  };
  const fs::path folder = freshFolder("bad");
  const Case cases[] = {{"missing.wav", "-", "no such file"},
                        {"empty.wav", "", "the file is empty"},
                        {"text.wav", "These are not the samples you are looking for.\n",
                         "not a recording that can be read"}};
  for (const Case& c : cases) {
    const fs::path path = folder / c.name;
    // Opening the stream creates the file even when nothing is written, so the case with empty
    // content gives a file of no bytes, while "-" skips the creation altogether.
    if (c.content != "-") std::ofstream(path, std::ios::binary) << c.content;
    Progress progress;
    try {
      readRecording(path.string(), progress);
      // Reached when nothing was thrown. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << c.name << " was read";
    } catch (const PrepError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  // A valid header with no frames behind it has to be refused too, though libsndfile itself can
  // write such a file.
  writeSound(folder / "silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, {});
  Progress progress;
  EXPECT_THROW(readRecording((folder / "silent.wav").string(), progress), PrepError);
}

// Decoded ahead on threads, a take reads as it does in turn: every frame in order, in
// reads of any size, whatever the number of threads, in a format that seeks exactly (PCM,
// FLAC) and in one that does not (Ogg Vorbis, read in turn by one thread).
TEST(ReadAhead, ReadsTheFramesOfOneReaderOnAnyNumberOfThreads) {
  const fs::path folder = freshFolder("ahead");
  // Three whole chunks and a remainder, so reads have to cross chunk borders and the take ends in
  // a chunk that is not full.
  const std::size_t frames = 3 * ReadAhead::kChunkFrames + 1234;
  std::vector<float> wave(2 * frames);
  for (std::size_t k = 0; k < wave.size(); ++k)
    wave[k] = static_cast<float>(0.5 * std::sin(0.001 * double(k * k % 100003)));
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                           SF_FORMAT_OGG | SF_FORMAT_VORBIS}) {
    const fs::path path = folder / ("take" + std::to_string(format));
    writeSound(path, format, 48000, 2, wave);
    RecordingReader reader(path.string());
    // The mask drops the encoding bits and leaves the container, which tells Ogg from WAV and
    // FLAC.
    EXPECT_EQ(reader.seeksExactly(), (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG);
    std::vector<float> expected, block;
    while (reader.read(block, 10000) > 0)
      expected.insert(expected.end(), block.begin(), block.end());
    // Leaves a decoder room to give back up to 4096 frames fewer than were written, times two for
    // the interleaved channels.
    ASSERT_GE(expected.size(), 2 * frames - 2 * 4096);
    for (const std::size_t readers : {1u, 2u, 5u}) {
      ReadAhead ahead(path.string(), readers);
      std::vector<float> got;
      // The sizes run 1, 4, 13, 40, 121 and so on, wrapping below 70002. The + 1 keeps a request
      // from being 0, so a result of 0 can mean nothing but the end.
      for (std::size_t n = 1; ahead.read(block, n) > 0; n = n * 3 % 70001 + 1)
        got.insert(got.end(), block.begin(), block.end());
      EXPECT_TRUE(got == expected) << format << ", " << readers << " readers";
    }
  }
}

}  // namespace
}  // namespace ddv::prep
