#include "capture/live_decoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "synth/synth.h"

namespace ddv::capture {
namespace {

// The converter's samples of a tape of 6 records; record 2 read from its second copy,
// record 5 bad in both.
std::vector<std::uint8_t> tapeSamples() {
  std::vector<std::uint8_t> data(6 * 64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  synth::Layout layout;
  layout.corruptions = {{2, 1, 3, {}}, {5, 1, 9, {}}, {5, 2, 40, {}}};
  return synth::synthesizeSamples(synth::tapeFromBytes(data), layout);
}

// `pause`: between blocks, as a sound card gives them (a longer take than the stream's
// buffer holds must not be fed faster than the decoding reads).
FilesRead decodeSide(const std::vector<std::uint8_t>& samples, std::size_t block,
                     std::chrono::milliseconds pause = {}) {
  LiveDecoding decoding(DDV_DATA_DIR);
  for (std::size_t at = 0; at < samples.size(); at += block) {
    std::vector<std::uint8_t> part(
        samples.begin() + static_cast<std::ptrdiff_t>(at),
        samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + block)));
    decoding.feed(part);
    EXPECT_TRUE(part.empty());
    std::this_thread::sleep_for(pause);
  }
  decoding.finish();
  EXPECT_EQ(decoding.stopped(), "");
  return decoding.records();
}

RecordMap decode(const std::vector<std::uint8_t>& samples, std::size_t block) {
  const FilesRead files = decodeSide(samples, block);
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? RecordMap{} : files.front();
}

TEST(LiveDecoding, ReadsTheRecordsAsTheSamplesArriveInAnyBlocks) {
  const std::vector<std::uint8_t> samples = tapeSamples();
  for (std::size_t block : {std::size_t{4410}, std::size_t{100000}, samples.size()}) {
    const RecordMap map = decode(samples, block);
    ASSERT_TRUE(map.countKnown) << block;
    EXPECT_EQ(map.count, 6);
    const std::vector<RecordRead> expected = {RecordRead::FirstCopy,  RecordRead::SecondCopy,
                                              RecordRead::FirstCopy,  RecordRead::FirstCopy,
                                              RecordRead::BothFailed, RecordRead::FirstCopy};
    EXPECT_EQ(map.reads, expected) << block;
    EXPECT_TRUE(map.finished);
  }
}

TEST(LiveDecoding, ATakeEndedInTheMiddleOfARecordReportsOnlyWhatWasRead) {
  // Cut in record 4's first copy: the silence the decoding is given after the take's last
  // sample must not be read as a failed copy.
  const std::vector<std::uint8_t> samples = tapeSamples();
  const RecordMap whole = decode(samples, 4410);
  for (double share : {0.55, 0.6, 0.65}) {
    const auto cut = static_cast<std::size_t>(share * static_cast<double>(samples.size()));
    const RecordMap map =
        decode(std::vector<std::uint8_t>(samples.begin(),
                                         samples.begin() + static_cast<std::ptrdiff_t>(cut)),
               4410);
    EXPECT_FALSE(map.finished) << share;
    for (std::size_t r = 0; r < map.reads.size(); ++r) {
      EXPECT_TRUE(map.reads[r] == RecordRead::NotYet || map.reads[r] == whole.reads[r])
          << share << " record " << r + 1;
    }
  }
}

TEST(LiveDecoding, ReadsEveryFileOfASide) {
  // Three files with silence between them: each its own map, in order.
  synth::Side side;
  for (int records : {2, 3, 4}) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(records) * 64);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>(i * 7 + records);
    side.files.push_back({"", synth::tapeFromBytes(data), {}});
  }
  side.gaps = {2};
  std::vector<std::uint8_t> samples;
  synth::recordSide(side, synth::Channel{}, [&](std::span<const float> wave) {
    const std::vector<std::uint8_t> part = synth::quantise8(wave);
    samples.insert(samples.end(), part.begin(), part.end());
  });
  const FilesRead files = decodeSide(samples, 4410, std::chrono::milliseconds(5));
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t f = 0; f < files.size(); ++f) {
    EXPECT_EQ(files[f].count, static_cast<int>(f + 2));
    EXPECT_EQ(files[f].withVerdict(RecordRead::FirstCopy), files[f].count);
    EXPECT_TRUE(files[f].finished);
  }
}

TEST(LiveDecoding, ABreakInTheSignalCostsOnlyTheCopiesItDamaged) {
  // As rescue lays out a reading: a cut inside record 3's first copy (a tenth of a second of
  // samples lost), and a glitch of zeros in the leader, 0.3 s before the count.
  const std::vector<std::uint8_t> samples = tapeSamples();
  const RecordMap whole = decode(samples, 4410);
  const synth::TapeImage image =
      synth::layOut(synth::tapeFromBytes(std::vector<std::uint8_t>(6 * 64)));
  const auto sampleOf = [](std::size_t mark) {
    return static_cast<std::ptrdiff_t>(8.0 * static_cast<double>(mark) * 44100 / 1379);
  };
  std::vector<std::uint8_t> cut = samples;
  const std::ptrdiff_t inCopy = sampleOf(image.copies[4].mark + 30);
  cut.erase(cut.begin() + inCopy, cut.begin() + inCopy + 4410);
  const std::ptrdiff_t beforeCount = sampleOf(image.firstMark) - 13230;
  cut.erase(cut.begin() + beforeCount, cut.begin() + beforeCount + 88);
  cut.insert(cut.begin() + beforeCount, 88, 0);
  const RecordMap map = decode(cut, 4410);
  ASSERT_TRUE(map.countKnown);
  ASSERT_EQ(map.count, 6);
  for (std::size_t r = 0; r < map.reads.size(); ++r) {
    const RecordRead wanted = r == 2 ? RecordRead::SecondCopy : whole.reads[r];
    EXPECT_EQ(map.reads[r], wanted) << "record " << r + 1;
  }
}

TEST(LiveDecoding, TellsWhyItStoppedWhenItCannotRun) {
  LiveDecoding decoding("/no/such/folder");
  EXPECT_EQ(decoding.stopped(), "/no/such/folder/bit0pos1.wav: no such template file");
  std::vector<std::uint8_t> samples(44100, 128);
  decoding.feed(samples);
  decoding.finish();
  EXPECT_TRUE(decoding.records().empty());
}

}  // namespace
}  // namespace ddv::capture
