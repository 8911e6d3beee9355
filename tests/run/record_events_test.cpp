// The record events of whole headless conversions, checked against the synthesizer's own
// record map: which copies were read, their bytes and check bytes, the verdicts, and where
// in the recording each copy lies.
#include "run/record_events.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/headless_conversion.h"
#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv {
namespace {

// Everything an observer is told, in order.
struct Collector : ConversionObserver {
  void countRead(const CountRead& e) override { counts.push_back(e); }
  void copyRead(const CopyRead& e) override { copies.push_back(e); }
  void answered(const Answer& e) override { answers.push_back(e); }
  void saved(const FileSaved& e) override { files.emplace_back(e.file.begin(), e.file.end()); }
  std::vector<CountRead> counts;
  std::vector<CopyRead> copies;
  std::vector<Answer> answers;
  std::vector<std::vector<std::uint8_t>> files;
};

// The verdict on a record after the copies the framer checked, in the orders the framer
// makes them.
TEST(RecordReads, TheVerdictFollowsTheCopies) {
  using V = CopyVerdict;
  struct ReadCase {
    std::vector<std::pair<int, V>> copies;  // copy number and verdict, in order
    RecordRead read;
  };
  const ReadCase cases[] = {
      {{}, RecordRead::NotYet},
      {{{1, V::Taken}}, RecordRead::FirstCopy},
      {{{1, V::Taken}, {2, V::PassedOver}}, RecordRead::FirstCopy},
      {{{1, V::Failed}}, RecordRead::NotYet},
      {{{1, V::Failed}, {2, V::Taken}}, RecordRead::SecondCopy},
      {{{1, V::Failed}, {2, V::Failed}}, RecordRead::BothFailed},
  };
  for (const ReadCase& c : cases) {
    RecordReads reads;
    for (const auto& [copy, verdict] : c.copies) {
      CopyRead event;
      event.record = 3;
      event.copy = copy;
      event.verdict = verdict;
      reads.copyRead(event);
    }
    EXPECT_EQ(reads.of(3), c.read) << c.copies.size();
    EXPECT_EQ(reads.of(2), RecordRead::NotYet);
  }
}

// A copy taken far later after the copy or count before it than a gap lasts (eight zero
// bytes, and two more for the speed's drift) came after a break: the record is named so,
// alone, in the line after the save. A passed-over copy's end counts as much as a checked
// one's.
TEST(RecordEvents, ACopyFarAfterTheOneBeforeItIsAfterABreak) {
  constexpr float kCell = 32;  // samples a bit
  constexpr std::int64_t kGap = 8 * 8 * 32;
  struct BreakCase {
    std::int64_t gap;       // samples from the end before to the copy's first bit
    bool passedOverBefore;  // a passed-over copy ended there, nobody listening
    bool afterBreak;
  };
  const BreakCase cases[] = {
      {kGap, false, false},
      {kGap + 2 * 8 * 32, false, false},
      {kGap + 2 * 8 * 32 + 1, false, true},
      {4 * kGap, false, true},
      {kGap, true, false},
      {4 * kGap, true, true},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.gap);
    RecordEvents events;
    std::int64_t at = 1000;
    events.countRead(1, 1, at);
    if (c.passedOverBefore) {
      at += 20000;
      events.passedOverEnded(at);
    }
    events.nextBitAfter(at + c.gap - 1);
    events.markFramed();
    const std::uint8_t bytes[64] = {};
    const CopyRead& copy =
        events.copyChecked(1, 2, bytes, 0, 0, CopyVerdict::Taken, at + c.gap + 17000, kCell);
    EXPECT_EQ(copy.start, at + c.gap);
    EXPECT_EQ(copy.afterBreak, c.afterBreak);
    EXPECT_EQ(events.reads().afterBreak(1), c.afterBreak);
    EXPECT_EQ(
        events.reads().damageClauses(1),
        c.afterBreak
            ? "; read after a break in the recording, its bytes may be another record's: record 1"
            : "; read from the second copy: record 1");
  }
}

synth::TapeData tapeOf(int records) {
  synth::TapeData tape;
  for (int r = 0; r < records; ++r) {
    synth::Record record{};
    for (int i = 0; i < synth::kRecordBytes; ++i)
      record[i] = static_cast<std::uint8_t>(r * 37 + i * 11);
    tape.records.push_back(record);
  }
  return tape;
}

// A tape through the default channel, converted headless with the shipped templates and
// the answers a rescue gives: Y at two bad copies, the output name at the save.
struct Reading {
  Reading(const synth::TapeData& tape, const synth::Layout& layout, const std::string& count = "")
      : image(synth::layOut(tape, layout)), folder(test::freshFolder("events")) {
    test::writeBytes(folder / "tape.wav", synth::synthesizeTape(tape, layout, channel));
    HeadlessConversion run;
    run.templateFolder = std::filesystem::path(DDV_SOURCE_DIR) / "data";
    run.byQuestion = {{Question::RecordingName, (folder / "tape").string()},
                      {Question::Waveform, "n"},
                      {Question::TwoBadCopies, "Y"},
                      {Question::SaveName, (folder / "OUT").string()}};
    if (!count.empty()) run.byQuestion[Question::RecordCount] = count;
    run.observer = &events;
    result = convertHeadless(run);
  }

  // The byte number of the first sample of tape byte `index` (its first cell), and of the
  // last sample of its last cell.
  double byteStarts(std::size_t index) const { return 45 + cellSample(8.0 * index); }
  double byteEnds(std::size_t index) const { return 45 + cellSample(8.0 * (index + 1)) - 1; }
  double cellSample(double cells) const {
    return synth::cellTime(channel, cells) * channel.sampleRate;
  }

  synth::Channel channel;
  synth::TapeImage image;
  std::filesystem::path folder;
  Collector events;
  HeadlessResult result;
};

// A window is decided a few samples after the cell it carries has passed (the peak
// search's countdown and the channel's filters), far less than a cell (32 samples).
constexpr double kSlack = 12;

struct Expected {
  int record, copy;
  CopyVerdict verdict;
};

void expectCopies(const Reading& r, const synth::TapeData& tape, const std::vector<Expected>& want,
                  const std::vector<synth::Corruption>& corruptions = {}) {
  ASSERT_EQ(r.events.copies.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const CopyRead& got = r.events.copies[k];
    SCOPED_TRACE("event " + std::to_string(k) + ": record " + std::to_string(got.record) +
                 " copy " + std::to_string(got.copy));
    EXPECT_EQ(got.record, want[k].record);
    EXPECT_EQ(got.copy, want[k].copy);
    EXPECT_EQ(got.verdict, want[k].verdict);
    // The bytes are the record's as laid on tape, corruptions included.
    synth::Record onTape = tape.records[static_cast<std::size_t>(want[k].record - 1)];
    for (const synth::Corruption& c : corruptions) {
      if (c.record == want[k].record && c.copy == want[k].copy && c.position >= 1 &&
          c.position <= 64) {
        auto& byte = onTape[static_cast<std::size_t>(c.position - 1)];
        byte = c.value.value_or(static_cast<std::uint8_t>(~byte));
      }
    }
    EXPECT_TRUE(std::equal(onTape.begin(), onTape.end(), got.bytes.begin()));
    EXPECT_EQ(got.checkRead,
              synth::checkByte(tape.records[static_cast<std::size_t>(want[k].record - 1)]));
    EXPECT_EQ(got.checkComputed, synth::checkByte(onTape));
    // Where it lies: from its data mark's first cell to its check byte's last.
    const auto place =
        std::find_if(r.image.copies.begin(), r.image.copies.end(), [&](const synth::CopyPlace& p) {
          return p.record == want[k].record && p.copy == want[k].copy;
        });
    ASSERT_NE(place, r.image.copies.end());
    EXPECT_NEAR(static_cast<double>(got.start), r.byteStarts(place->mark), kSlack);
    EXPECT_NEAR(static_cast<double>(got.end), r.byteEnds(place->mark + 65), kSlack);
    EXPECT_LT(got.start, got.end);
  }
}

TEST(RecordEvents, CleanTapeEveryCopyWithItsPlaceAndThePassedOverSecondCopies) {
  const synth::TapeData tape = tapeOf(3);
  const Reading r(tape, {});
  ASSERT_EQ(r.result.end.status, kExitDone) << r.result.end.message;
  ASSERT_EQ(r.events.counts.size(), 1u);
  const CountRead& count = r.events.counts[0];
  EXPECT_EQ(count.first, 3);
  EXPECT_EQ(count.second, 3);
  EXPECT_NEAR(static_cast<double>(count.start), r.byteStarts(r.image.firstMark), kSlack);
  EXPECT_NEAR(static_cast<double>(count.end), r.byteEnds(r.image.firstMark + 2), kSlack);
  // The last record's second copy comes after the save: never read.
  expectCopies(r, tape,
               {{1, 1, CopyVerdict::Taken},
                {1, 2, CopyVerdict::PassedOver},
                {2, 1, CopyVerdict::Taken},
                {2, 2, CopyVerdict::PassedOver},
                {3, 1, CopyVerdict::Taken}});
  // The questions in order, with their answers and where the scan stood.
  ASSERT_EQ(r.events.answers.size(), 3u);
  EXPECT_EQ(r.events.answers[0].question, Question::RecordingName);
  EXPECT_EQ(r.events.answers[0].at, 0);  // before the scan
  EXPECT_EQ(r.events.answers[1].question, Question::Waveform);
  EXPECT_EQ(r.events.answers[1].text, "n");
  EXPECT_EQ(r.events.answers[2].question, Question::SaveName);
  EXPECT_EQ(r.events.answers[2].at, r.events.copies.back().end);
  // The file as saved is the file on disk, and the one the tape was made from.
  ASSERT_EQ(r.events.files.size(), 1u);
  EXPECT_EQ(r.events.files[0], test::readBytes(r.folder / "OUT"));
  EXPECT_EQ(r.result.fiad, synth::fiadFile(tape, (r.folder / "OUT").string()));
  EXPECT_EQ(r.result.end.message, "");
}

TEST(RecordEvents, FirstCopyBadThenBothBadWithY) {
  const synth::TapeData tape = tapeOf(4);
  synth::Layout layout;
  layout.corruptions = {
      {2, 1, 10, std::nullopt}, {4, 1, 1, std::nullopt}, {4, 2, 64, std::nullopt}};
  const Reading r(tape, layout);
  // Saved, but record 4 failed both checks: status 3.
  ASSERT_EQ(r.result.end.status, kExitIncomplete) << r.result.end.message;
  expectCopies(r, tape,
               {{1, 1, CopyVerdict::Taken},
                {1, 2, CopyVerdict::PassedOver},
                {2, 1, CopyVerdict::Failed},
                {2, 2, CopyVerdict::Taken},
                {3, 1, CopyVerdict::Taken},
                {3, 2, CopyVerdict::PassedOver},
                {4, 1, CopyVerdict::Failed},
                {4, 2, CopyVerdict::Failed}},
               layout.corruptions);
  ASSERT_EQ(r.events.answers.size(), 4u);
  const Answer& goOn = r.events.answers[2];
  EXPECT_EQ(goOn.question, Question::TwoBadCopies);
  EXPECT_EQ(goOn.text, "Y");
  EXPECT_EQ(goOn.at, r.events.copies.back().end);
  // The damage line is the events' account.
  EXPECT_EQ(r.result.end.message, (r.folder / "OUT").string() +
                                      " saved; read from the second copy: record 2; both copies "
                                      "failed, saved as read: record 4");
  EXPECT_EQ(r.result.state->events.reads().of(4), RecordRead::BothFailed);
}

// The same question on another record is a new question, answered by question again; only
// one asked again at the same byte number (an answer refused) is not.
TEST(RecordEvents, TwoRecordsBadInBothCopiesAreEachAnsweredByQuestion) {
  const synth::TapeData tape = tapeOf(4);
  synth::Layout layout;
  layout.corruptions = {{1, 1, 5, std::nullopt},
                        {1, 2, 6, std::nullopt},
                        {3, 1, 7, std::nullopt},
                        {3, 2, 8, std::nullopt}};
  const Reading r(tape, layout);
  ASSERT_EQ(r.result.end.status, kExitIncomplete) << r.result.end.message;
  int goOns = 0;
  for (const Answer& a : r.events.answers) goOns += a.question == Question::TwoBadCopies;
  EXPECT_EQ(goOns, 2);
  EXPECT_EQ(r.result.end.message, (r.folder / "OUT").string() +
                                      " saved; both copies failed, saved as read: records 1, 3");
  EXPECT_EQ(r.result.state->events.reads().of(1), RecordRead::BothFailed);
  EXPECT_EQ(r.result.state->events.reads().of(2), RecordRead::FirstCopy);
  EXPECT_EQ(r.result.state->events.reads().of(3), RecordRead::BothFailed);
}

TEST(RecordEvents, CountCopiesThatDifferAndTheAnswer) {
  const synth::TapeData tape = tapeOf(2);
  synth::Layout layout;
  layout.count1 = 7;
  const Reading r(tape, layout, "2");
  ASSERT_EQ(r.result.end.status, kExitDone) << r.result.end.message;
  ASSERT_EQ(r.events.counts.size(), 1u);
  EXPECT_EQ(r.events.counts[0].first, 7);
  EXPECT_EQ(r.events.counts[0].second, 2);
  ASSERT_EQ(r.events.answers.size(), 4u);
  EXPECT_EQ(r.events.answers[2].question, Question::RecordCount);
  EXPECT_EQ(r.events.answers[2].text, "2");
  EXPECT_EQ(r.events.answers[2].at, r.events.counts[0].end);
  expectCopies(
      r, tape,
      {{1, 1, CopyVerdict::Taken}, {1, 2, CopyVerdict::PassedOver}, {2, 1, CopyVerdict::Taken}});
}

// A rescue's reading: the largest count, so that the scan reads every copy on the tape; the
// recording ends before the last "record", what was read is saved, and every copy was told.
TEST(RecordEvents, ACountPastTheTapeStillTellsEveryCopy) {
  const synth::TapeData tape = tapeOf(2);
  synth::Layout layout;
  layout.count1 = 255;
  const Reading r(tape, layout, "255");
  EXPECT_EQ(r.result.end.status, kExitIncomplete);
  EXPECT_EQ(r.result.fiad.size(), 128u + 256u);
  EXPECT_NE(r.result.end.message.find("ended before record 3: records 3 to 255 are missing"),
            std::string::npos)
      << r.result.end.message;
  expectCopies(r, tape,
               {{1, 1, CopyVerdict::Taken},
                {1, 2, CopyVerdict::PassedOver},
                {2, 1, CopyVerdict::Taken},
                {2, 2, CopyVerdict::PassedOver}});
}

TEST(RecordEvents, NobodyListeningTheRunIsTheSame) {
  const synth::TapeData tape = tapeOf(3);
  synth::Layout layout;
  layout.corruptions = {{2, 1, 5, std::nullopt}};
  const std::filesystem::path folder = test::freshFolder("events_quiet");
  test::writeBytes(folder / "tape.wav", synth::synthesizeTape(tape, layout));
  std::vector<HeadlessResult> results;
  Collector collector;
  for (ConversionObserver* observer :
       {static_cast<ConversionObserver*>(nullptr), static_cast<ConversionObserver*>(&collector)}) {
    HeadlessConversion run;
    run.templateFolder = std::filesystem::path(DDV_SOURCE_DIR) / "data";
    run.answers = {(folder / "tape").string(), "n", (folder / "OUT").string()};
    run.observer = observer;
    results.push_back(convertHeadless(run));
  }
  EXPECT_EQ(results[0].end.status, kExitDone);
  EXPECT_EQ(results[0].end.message, results[1].end.message);
  EXPECT_EQ(results[0].fiad, results[1].fiad);
  EXPECT_FALSE(results[0].fiad.empty());
  EXPECT_EQ(results[0].state->FILEDAT, results[1].state->FILEDAT);
  EXPECT_EQ(results[0].state->I, results[1].state->I);
  EXPECT_EQ(collector.copies.size(), 5u);
}

}  // namespace
}  // namespace ddv
