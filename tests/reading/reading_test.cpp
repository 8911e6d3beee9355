// Readings: the engine over a recording with no screen and no dialogue, the questions
// answered by rule, what it decides told to an observer.
#include "reading/reading.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "reading/sample_stream.h"
#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv {
namespace {

const std::filesystem::path kShipped = std::filesystem::path(DDV_SOURCE_DIR) / "data";

synth::TapeData someRecords(int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  synth::TapeData tape;
  for (int r = 0; r < count; ++r) {
    synth::Record record{};
    for (auto& b : record) b = static_cast<std::uint8_t>(random());
    tape.records.push_back(record);
  }
  return tape;
}

// Everything a reading tells, in order.
struct Told : RecordObserver {
  void countRead(const CountRead& c) override { counts.push_back(c); }
  void copyRead(const CopyRead& c) override { copies.push_back(c); }
  void bitsDecided(std::span<const DecidedBit> told) override {
    bits.insert(bits.end(), told.begin(), told.end());
    ++batches;
  }
  std::vector<CountRead> counts;
  std::vector<CopyRead> copies;
  std::vector<DecidedBit> bits;
  int batches = 0;
};

// The bits as the demodulator decided them, watched one by one.
struct Watched : BitWatcher {
  void decided(const State& s, bool one) override { bits.push_back({0, s.I, s.POL, one}); }
  std::vector<DecidedBit> bits;
};

ReadingRequest readingOf(const std::filesystem::path& recording) {
  ReadingRequest reading;
  reading.templateFolder = kShipped;
  reading.recording = recording.string();
  return reading;
}

// Every decided bit is told, in batches, with the window it came from: the bits a watcher
// sees one by one, each window starting after the last; among them the data mark and the
// two copies of the count.
TEST(Reading, TellsEveryBitWithItsWindow) {
  const std::filesystem::path folder = test::freshFolder("reading_bits");
  const synth::TapeData tape = someRecords(3, 1);
  test::writeBytes(folder / "tape.wav", synth::synthesizeTape(tape));
  Told told;
  Watched watched;
  ReadingRequest reading = readingOf(folder / "tape.wav");
  reading.observer = &told;
  reading.watcher = &watched;
  const ReadingResult result = readRecording(reading);
  EXPECT_EQ(result.end.status, kExitDone) << result.end.message;
  ASSERT_EQ(told.bits.size(), watched.bits.size());
  ASSERT_GT(told.bits.size(), 1000u);
  EXPECT_GT(told.batches, 10);  // once a block, not once a bit
  std::int64_t after = kFirstSampleByte - 1;
  std::string ones;
  for (std::size_t k = 0; k < told.bits.size(); ++k) {
    const DecidedBit& bit = told.bits[k];
    EXPECT_EQ(bit.start, after + 1) << k;
    EXPECT_EQ(bit.end, watched.bits[k].end) << k;
    EXPECT_EQ(bit.one, watched.bits[k].one) << k;
    EXPECT_EQ(bit.phase, watched.bits[k].phase) << k;
    after = bit.end;
    ones += bit.one ? '1' : '0';
  }
  EXPECT_NE(ones.find("11111111"
                      "00000011"
                      "00000011"),
            std::string::npos);
  ASSERT_EQ(told.counts.size(), 1u);
  EXPECT_EQ(told.counts[0].second, 3);
  EXPECT_EQ(told.copies.size(), 6u);  // two of each record, the second passed over
  EXPECT_TRUE(result.fileRead());
  const std::vector<RecordBytes> truth(tape.records.begin(), tape.records.end());
  EXPECT_EQ(result.recordsRecovered(truth), 3);
}

// The two questions the scan can ask, answered by rule: a count whose copies differ is
// taken from the rule or ends the reading; two bad copies are kept or end it.
TEST(Reading, AnswersTheScansQuestionsByRule) {
  const std::filesystem::path folder = test::freshFolder("reading_rules");
  const synth::TapeData tape = someRecords(3, 2);
  synth::Layout layout;
  layout.count1 = 3;
  layout.count2 = 5;
  layout.corruptions = {{2, 1, 7, std::nullopt}, {2, 2, 9, std::nullopt}};
  test::writeBytes(folder / "tape.wav", synth::synthesizeTape(tape, layout));
  const std::vector<RecordBytes> truth(tape.records.begin(), tape.records.end());
  struct RuleCase {
    std::optional<int> count;
    bool keepBothBad;
    int status;
    bool fileRead;
    int recovered;  // of the true records (record 2 is kept as its damaged second copy)
  };
  const RuleCase cases[] = {
      {3, true, kExitDone, true, 2},
      {2, true, kExitDone, true, 1},
      {std::nullopt, true, kExitNothing, false, 0},
      {3, false, kExitNothing, false, 1},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.count.value_or(-1) * 10 + (c.keepBothBad ? 1 : 0));
    ReadingRequest reading = readingOf(folder / "tape.wav");
    reading.wholeSide = false;
    reading.rules.count = c.count;
    reading.rules.keepBothBad = c.keepBothBad;
    const ReadingResult result = readRecording(reading);
    EXPECT_EQ(result.end.status, c.status) << result.end.message;
    EXPECT_EQ(result.fileRead(), c.fileRead);
    EXPECT_EQ(result.countsRuled, c.count ? 1 : 0);
    EXPECT_EQ(result.keptBothBad, c.count && c.keepBothBad && *c.count >= 2 ? 1 : 0);
    EXPECT_EQ(result.recordsRecovered(truth), c.recovered);
  }
}

// A recording served as it is made reads as the same recording from a file: the same
// counts and copies, and the silence after the stream's last sample leaves none of its own.
TEST(Reading, AStreamReadsAsTheFile) {
  const std::filesystem::path folder = test::freshFolder("reading_stream");
  const synth::TapeData tape = someRecords(4, 3);
  const std::vector<std::uint8_t> samples = synth::synthesizeSamples(tape);
  test::writeBytes(folder / "tape.wav", test::wavBytes(samples));
  Told fromFile;
  ReadingRequest reading = readingOf(folder / "tape.wav");
  reading.observer = &fromFile;
  EXPECT_EQ(readRecording(reading).end.status, kExitDone);

  SampleStream stream;
  std::thread maker([&] {
    for (std::size_t at = 0; at < samples.size(); at += 10000)
      stream.push(samples.data() + at, std::min<std::size_t>(10000, samples.size() - at));
    stream.end();
  });
  Told fromStream;
  WithinRecording within(stream, fromStream);
  ReadingRequest streamed = readingOf("the take");
  streamed.source = &stream;
  streamed.observer = &within;
  const ReadingResult result = readRecording(streamed);
  stream.close();
  maker.join();
  EXPECT_EQ(result.end.status, kExitNothing);  // the stream's end
  ASSERT_EQ(fromStream.copies.size(), fromFile.copies.size());
  for (std::size_t k = 0; k < fromFile.copies.size(); ++k) {
    EXPECT_EQ(fromStream.copies[k].bytes, fromFile.copies[k].bytes) << k;
    EXPECT_EQ(fromStream.copies[k].end, fromFile.copies[k].end) << k;
  }
  EXPECT_EQ(fromStream.bits.back().end, fromFile.bits.back().end);
}

// A side is read to its end, every file's count told; one file alone ends at its last
// record, as the converter reads it.
TEST(Reading, ASideToItsEndOrOneFile) {
  const std::filesystem::path folder = test::freshFolder("reading_side");
  std::vector<std::uint8_t> side = synth::synthesizeSamples(someRecords(2, 4));
  side.resize(side.size() + 3 * 44100, 128);
  const std::vector<std::uint8_t> second = synth::synthesizeSamples(someRecords(3, 5));
  side.insert(side.end(), second.begin(), second.end());
  test::writeBytes(folder / "side.wav", test::wavBytes(side));
  for (const bool wholeSide : {true, false}) {
    Told told;
    ReadingRequest reading = readingOf(folder / "side.wav");
    reading.wholeSide = wholeSide;
    reading.observer = &told;
    const ReadingResult result = readRecording(reading);
    EXPECT_EQ(result.end.status, kExitDone) << result.end.message;
    ASSERT_EQ(told.counts.size(), wholeSide ? 2u : 1u);
    EXPECT_EQ(told.counts.back().second, wholeSide ? 3 : 2);
    EXPECT_EQ(told.copies.size(), wholeSide ? 10u : 3u);  // one file ends at its last record
    if (!wholeSide) {
      EXPECT_LT(result.state->I, 44 + static_cast<std::int64_t>(side.size()) / 2);
    }
  }
}

TEST(Reading, NoTapeFileOrNoSuchFile) {
  const std::filesystem::path folder = test::freshFolder("reading_none");
  test::writeBytes(folder / "hiss.wav", test::wavBytes(std::vector<std::uint8_t>(20000, 128)));
  const ReadingResult hiss = readRecording(readingOf(folder / "hiss.wav"));
  EXPECT_EQ(hiss.end.status, kExitNothing);
  EXPECT_NE(hiss.end.message.find("no tape file found"), std::string::npos);
  EXPECT_FALSE(hiss.fileRead());
  const ReadingResult none = readRecording(readingOf(folder / "none.wav"));
  EXPECT_EQ(none.end.status, kExitNothing);
  EXPECT_NE(none.end.message.find("no such file"), std::string::npos);
}

}  // namespace
}  // namespace ddv
