#include "tape/framing.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/headless_run.h"

namespace ddv {
namespace {

// Feeds bytes to the framer one at a time, as the byte assembly does.
struct Framer {
  explicit Framer(std::vector<std::string> answers = {}) : run(std::move(answers)) {
    run.state->FIADBYT = 1;
  }
  void byte(std::uint8_t value) {
    State& s = *run.state;
    s.FIAD[static_cast<std::size_t>(s.FIADBYT)] = value;
    if (s.FIADBYT > 2) MAKEFILE(s, run.host);
    s.FIADBYT += 1;
  }
  void count(std::uint8_t first, std::uint8_t second) {
    byte(255);
    byte(first);
    byte(second);
  }
  // A record copy: data mark, 64 data bytes and a check byte (the sum unless given).
  void copy(std::uint8_t fill, int check = -1) {
    byte(255);
    for (int i = 0; i < 64; ++i) byte(static_cast<std::uint8_t>(fill + i));
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += (fill + i) & 255;
    byte(static_cast<std::uint8_t>(check >= 0 ? check : sum % 256));
  }
  std::uint8_t data(int record, int place) const {
    return run.state->FILEDAT[static_cast<std::size_t>(64 * (record - 1) + place)];
  }
  test::Headless run;
};

TEST(Framing, GoodCopiesTakeTheFirstAndPassOverTheSecond) {
  Framer f;
  f.count(2, 2);
  const State& s = *f.run.state;
  EXPECT_EQ(s.RECS, 2);
  EXPECT_EQ(s.CURRREC, 1);
  EXPECT_EQ(s.F3, 0);
  f.copy(10);
  EXPECT_EQ(s.CURRREC, 2);
  EXPECT_EQ(s.RECOK, 1);
  EXPECT_EQ(s.STAT2, "Record # 1 Checksum O.K.  ");
  f.copy(99);  // the second copy differs: neither stored nor compared
  EXPECT_EQ(s.RECOK, 0);
  EXPECT_EQ(f.data(1, 1), 10);
  EXPECT_EQ(f.data(1, 64), 73);
  // While the passed-over copy was read, the line already showed the next record.
  EXPECT_EQ(f.run.row(3), std::string(40, ' ') + "Total Recs: 2  Reading: 2");
  f.copy(20);
  f.copy(20);
  EXPECT_EQ(s.CURRREC, 3);
  EXPECT_GT(s.CURRREC, s.RECS);
  EXPECT_EQ(f.data(2, 1), 20);
  EXPECT_EQ(f.data(3, 1), 0);
  EXPECT_EQ(s.events.reads().of(1), RecordRead::FirstCopy);
  EXPECT_EQ(s.events.reads().of(2), RecordRead::FirstCopy);
}

struct Copies : ConversionObserver {
  void copyRead(const CopyRead& copy) override { seen.push_back(copy); }
  std::vector<CopyRead> seen;
};

// The passed-over copy is told with its own bytes and check byte while someone listens,
// and the framer does the same with or without a listener.
TEST(Framing, PassedOverSecondCopyIsToldOnlyToAListener) {
  for (const bool listening : {false, true}) {
    Framer f;
    Copies copies;
    if (listening) f.run.host.observer = &copies;
    f.count(2, 2);
    f.copy(10);
    f.copy(99, 7);  // differs from the first and fails its check: still passed over
    f.copy(20);
    const State& s = *f.run.state;
    EXPECT_EQ(s.CURRREC, 3);
    EXPECT_EQ(f.data(1, 1), 10);
    EXPECT_EQ(f.data(2, 1), 20);
    if (!listening) {
      EXPECT_TRUE(copies.seen.empty());
      continue;
    }
    ASSERT_EQ(copies.seen.size(), 3u);
    const CopyRead& passed = copies.seen[1];
    EXPECT_EQ(passed.record, 1);
    EXPECT_EQ(passed.copy, 2);
    EXPECT_EQ(passed.verdict, CopyVerdict::PassedOver);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(passed.bytes[static_cast<std::size_t>(i)], 99 + i);
    EXPECT_EQ(passed.checkRead, 7);
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum += 99 + i;
    EXPECT_EQ(passed.checkComputed, sum % 256);
    EXPECT_EQ(copies.seen[0].verdict, CopyVerdict::Taken);
    EXPECT_EQ(copies.seen[2].record, 2);
    EXPECT_EQ(copies.seen[2].bytes[0], 20);
  }
}

TEST(Framing, BadFirstCopyTakesTheSecond) {
  Framer f;
  f.count(1, 1);
  f.copy(5, 0);
  const State& s = *f.run.state;
  EXPECT_EQ(s.RECOK, -1);
  EXPECT_EQ(s.CURRREC, 1);
  EXPECT_EQ(s.STAT2, "! Error in Rec # 1      ");
  f.copy(7);
  EXPECT_EQ(s.RECOK, 0);
  EXPECT_EQ(s.CURRREC, 2);
  EXPECT_EQ(s.STAT2, "Record # 1 Checksum O.K.  ");
  EXPECT_EQ(f.data(1, 1), 7);
  EXPECT_EQ(s.events.reads().of(1), RecordRead::SecondCopy);  // for the account after the save
}

TEST(Framing, BothCopiesBadAndTheUserGoesOn) {
  Framer f({"Y"});
  f.count(1, 1);
  f.copy(5, 0);
  f.copy(6, 0);
  const State& s = *f.run.state;
  EXPECT_EQ(s.STAT2, "Record # 1 BAD! Continuing");
  EXPECT_EQ(s.CURRREC, 2);
  EXPECT_EQ(s.RECOK, 0);
  EXPECT_EQ(f.data(1, 1), 6);  // the second copy's bytes are kept
  EXPECT_EQ(s.events.reads().of(1), RecordRead::BothFailed);
  EXPECT_EQ(f.run.row(6), "");  // the question was erased
}

TEST(Framing, BothCopiesBadAndTheUserStops) {
  for (const char* answer : {"N", "yes", ""}) {
    Framer f({answer});
    f.count(1, 1);
    f.copy(5, 0);
    try {
      f.copy(6, 0);
      ADD_FAILURE() << "went on after " << answer;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, kExitDone) << answer;
    }
    std::string shown = std::string("Two Consecutive Bad Recs. Continue (Y/N)? ") + answer;
    while (shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(f.run.row(6).substr(19), shown);
  }
}

TEST(Framing, CountCopiesThatDifferAreAskedFor) {
  Framer f({"x", "300", "1.5", "-1", "12"});
  f.count(12, 13);
  const State& s = *f.run.state;
  EXPECT_EQ(s.RECS, 12);
  EXPECT_EQ(f.run.display.questionsAsked(), 5);
  EXPECT_EQ(f.run.row(5), "record # error 13 , 12 ? x");
  EXPECT_EQ(f.run.row(6), "? 300");
  EXPECT_EQ(f.run.row(9), "? 12");
}

TEST(Framing, EndOfInputAtTheCountQuestion) {
  Framer f;
  try {
    f.count(1, 2);
    ADD_FAILURE() << "went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitNothing);
  }
}

TEST(Framing, ZeroRecordsEndAtOnce) {
  Framer f;
  f.count(0, 0);
  EXPECT_GT(f.run.state->CURRREC, f.run.state->RECS);
}

// Bytes framed while no count has been read (record 0) have no place in the file: they are
// neither stored before its start nor reported with bytes from outside it.
TEST(Framing, BytesBeforeAnyRecordAreNotStored) {
  Framer f;
  State& s = *f.run.state;
  s.FIADBYT = 4;
  s.CURRREC = 0;
  s.RECS = 2;
  const auto before = s.FILEDAT;
  f.copy(7);
  EXPECT_EQ(s.FILEDAT, before);
}

TEST(Framing, CheckByteOfAllOnes) {
  Framer f;
  f.count(1, 1);
  f.byte(255);
  for (int i = 0; i < 64; ++i) f.byte(255);
  f.byte(192);  // 16,320 modulo 256
  EXPECT_EQ(f.run.state->STAT2, "Record # 1 Checksum O.K.  ");
}

}  // namespace
}  // namespace ddv
