#include "capture/live_decoding.h"

#include <gtest/gtest.h>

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

RecordMap decode(const std::vector<std::uint8_t>& samples, std::size_t block) {
  LiveDecoding decoding(DDV_DATA_DIR);
  for (std::size_t at = 0; at < samples.size(); at += block) {
    std::vector<std::uint8_t> part(
        samples.begin() + static_cast<std::ptrdiff_t>(at),
        samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + block)));
    decoding.feed(part);
    EXPECT_TRUE(part.empty());
  }
  decoding.finish();
  EXPECT_EQ(decoding.stopped(), "");
  return decoding.records();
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

TEST(LiveDecoding, TellsWhyItStoppedWhenItCannotRun) {
  LiveDecoding decoding("/no/such/folder");
  EXPECT_EQ(decoding.stopped(), "/no/such/folder/bit0pos1.wav: no such template file");
  std::vector<std::uint8_t> samples(44100, 128);
  decoding.feed(samples);
  decoding.finish();
  EXPECT_FALSE(decoding.records().countKnown);
}

}  // namespace
}  // namespace ddv::capture
