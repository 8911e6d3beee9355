// The merge as a table of evidence: takes and readings, copies with their places on the
// tape, and the verdict each record must get.
#include "rescue/merge.h"

#include <gtest/gtest.h>

#include <set>

#include "rescue/evidence_fixture.h"

namespace ddv::rescue {
namespace {

using namespace fixture;

// What the merge must give for one record. `agreeing` counts takes, not copies: a clean take gives
// 1 though both its copies match, and two takes give 2. It is 0 for a missing record and for a
// voted value that no copy holds as a whole.
struct Expected {
  Status status;
  RecordBytes bytes;
  // Copies that fail their check count too if they hold exactly these bytes, as in the byte vote
  // of one take, where value(2, 1) fails and still scores 1.
  int agreeing;
};

// One row of the table. `records` is in record order and needs one entry for each record of the
// count the merge decides, not of the copies present: reading() gives a count of 3 by default, so
// even the tape cut after record 1 expects three entries.
struct Case {
  const char* name;
  std::vector<Reading> readings;
  std::vector<Expected> records;
};

// Slots 0 and 1 hold record 1's copies, 2 and 3 record 2's, 4 and 5 record 3's, so the damage sits
// mainly in slots 2 and 3 and the neighbours show that it does not spread. cancelling(2) turns
// byte 10 from 44 to 45 and byte 20 from 74 to 73; the sum stays the same, so a wrong copy passes.
// For a conflict the bytes are those of the value that must be saved.
std::vector<Case> cases() {
  // The empty braces set each byte to zero, which is what a missing record must hold.
  const RecordBytes zeros{};
  // Two bad copies of one take show how the vote falls. value(2, 1) and value(2, 2) both have 1
  // instead of 17 in byte 1, so the error stands; in byte 6 they have 32 and 48, a tie, and the
  // expected value keeps the first copy's 32.
  return {
      {"clean take: every record verified by both copies",
       {reading(0, clean(3))},
       {{Status::kVerified, value(1), 1},
        {Status::kVerified, value(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"first copy misread in one byte, second good: the first bears the second out",
       {reading(0, with(clean(3), {noisy(2, 5)}))},
       {{Status::kVerified, value(1), 1},
        {Status::kVerified, value(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"a byte misread clearly is no misreading: the other copy does not bear it out",
       {reading(0, with(clean(3), {{2, noisy(2, 5).bytes, false, 0, checkByteOf(value(2))}}))},
       {{Status::kVerified, value(1), 1},
        {Status::kUnverified, value(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"first copy destroyed, second good: passes by its check byte alone, unverified",
       {reading(0, with(clean(3), {{2, value(9), false}}))},
       {{Status::kVerified, value(1), 1},
        {Status::kUnverified, value(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"both copies bad in one take: the byte vote of the copies",
       {reading(0, with(clean(3), {{2, value(2, 1), false}, {3, value(2, 2), false}}))},
       {{Status::kVerified, value(1), 1},
        {Status::kUnverified, value(2, 1), 1},
        {Status::kVerified, value(3), 1}}},
      {"three bad copies with errors in different bytes vote the true record back",
       {reading(0, with(clean(3), {{2, value(2, 1), false},
                                   {3,
                                    [] {
                                      // Slot 2 is wrong in byte 1 and this copy in byte 40 only.
                                      // With take 1's copies wrong in bytes 50 and 60, each
                                      // damaged place has three right bytes against one, so the
                                      // vote gives value(2), which equals none of the four copies:
                                      // `agreeing` is 0 and the record stays unverified.
                                      auto b = value(2);
                                      b[40] ^= 1;
                                      return b;
                                    }(),
                                    false}})),
        reading(1, with(clean(3), {{2,
                                    [] {
                                      auto b = value(2);
                                      b[50] ^= 4;
                                      return b;
                                    }(),
                                    false},
                                   {3,
                                    [] {
                                      auto b = value(2);
                                      b[60] ^= 8;
                                      return b;
                                    }(),
                                    false}}))},
       {{Status::kVerified, value(1), 2},
        {Status::kUnverified, value(2), 0},
        {Status::kVerified, value(3), 2}}},
      {"bad in both copies in one take, good in the other: verified",
       {reading(0, with(clean(3), {{2, value(2, 1), false}, {3, value(2, 2), false}})),
        reading(1, clean(3))},
       {{Status::kVerified, value(1), 2},
        {Status::kVerified, value(2), 1},
        {Status::kVerified, value(3), 2}}},
      {"one copy in each of two takes: two takes agree",
       {reading(0, without(clean(3), {3})), reading(1, without(clean(3), {2}))},
       {{Status::kVerified, value(1), 2},
        {Status::kVerified, value(2), 2},
        {Status::kVerified, value(3), 2}}},
      {"errors that cancel in the check byte: two passing values, one take: conflict",
       {reading(0, with(clean(3), {{2, cancelling(2)}}))},
       {{Status::kVerified, value(1), 1},
        {Status::kConflict, cancelling(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"the same with a clean second take: the value two copies back wins",
       {reading(0, with(clean(3), {{2, cancelling(2)}})), reading(1, clean(3))},
       {{Status::kVerified, value(1), 2},
        {Status::kVerified, value(2), 2},
        {Status::kVerified, value(3), 2}}},
      {"two readings of one copy are one witness: three readings pass the same wrong bytes",
       {reading(0, with(without(clean(3), {3}), {{2, cancelling(2)}})),
        reading(0, with(without(clean(3), {3}), {{2, cancelling(2)}})),
        reading(0, with(without(clean(3), {3}), {{2, cancelling(2)}})),
        reading(1, without(clean(3), {2}))},
       {{Status::kVerified, value(1), 2},
        {Status::kConflict, cancelling(2), 1},
        {Status::kVerified, value(3), 2}}},
      {"two versions of a file: each take's two copies agree, the takes do not",
       {reading(0, clean(3)), reading(1, with(clean(3), {{2, value(7)}, {3, value(7)}}))},
       {{Status::kVerified, value(1), 2},
        {Status::kConflict, value(2), 1},
        {Status::kVerified, value(3), 2}}},
      {"a reading of noise (count bytes apart, no copy passing) is left out",
       {reading(0, with(clean(3), {{2, value(2, 1), false}, {3, value(2, 2), false}})),
        reading(1, {{0, value(9), false}, {2, value(8), false}, {3, value(7), false}}, 200, 17)},
       {{Status::kVerified, value(1), 1},
        {Status::kUnverified, value(2, 1), 1},
        {Status::kVerified, value(3), 1}}},
      {"one reading passing a wrong copy by chance is outvoted by the copies of that record",
       {reading(0, clean(3)), reading(0, with(clean(3), {{2, cancelling(2)}})),
        reading(0, clean(3))},
       {{Status::kVerified, value(1), 1},
        {Status::kVerified, value(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"a value one reading passed by chance, against a vote of the other copies that passes",
       {reading(0, with(clean(3), {{2, cancelling(2)}, noisy(3, 40)})),
        reading(0, with(clean(3), {noisy(2, 50), noisy(3, 60)}))},
       {{Status::kVerified, value(1), 1},
        {Status::kConflict, cancelling(2), 1},
        {Status::kVerified, value(3), 1}}},
      {"the tape cut after record 1: the rest missing, zero-filled",
       {reading(0, clean(1))},
       {{Status::kVerified, value(1), 1},
        {Status::kMissing, zeros, 0},
        {Status::kMissing, zeros, 0}}},
  };
}

// Places the copies and merges them in one step. The placements go by the index of the reading and
// of the copy in it, so both arguments must come from the same `pieces`. Without `given` the count
// is left to the readings' votes.
MergeResult merged(const std::vector<Reading>& pieces, std::optional<int> given = std::nullopt) {
  return mergeReadings(pieces, placementsOf(pieces), given);
}

TEST(Merge, EveryRecordGetsItsVerdict) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const MergeResult result = merged(c.readings);
    // A wrong size ends the whole test here, since the loop below would index past the shorter
    // list.
    ASSERT_EQ(result.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i + 1));
      EXPECT_EQ(result.records[i].number, static_cast<int>(i + 1));
      // Compared by name so that a failure prints the words, not the numbers of the enum.
      EXPECT_EQ(statusName(result.records[i].status), statusName(c.records[i].status));
      EXPECT_EQ(result.records[i].bytes, c.records[i].bytes);
      EXPECT_EQ(result.records[i].agreeing, c.records[i].agreeing);
    }
  }
}

// The count of 4 exceeds the two records on the tape. Record 1 is verified, record 2 has two
// passing values in one take and is a conflict, and records 3 and 4 are missing: 1 + 1 + 0 + 2
// makes the 4.
TEST(Merge, SummaryCountsEachVerdict) {
  const MergeResult result = merged({reading(0, with(clean(2), {{2, cancelling(2)}}), 4)});
  EXPECT_EQ(result.summary.verified, 1);
  EXPECT_EQ(result.summary.conflict, 1);
  EXPECT_EQ(result.summary.unverified, 0);
  EXPECT_EQ(result.summary.missing, 2);
}

TEST(Merge, SourceNamesTheCopyTheValueCameFrom) {
  // Record 2's first copy fails; its value comes from the second copy, the fourth taken.
  const MergeResult result = merged({reading(0, with(clean(3), {{2, value(2, 1), false}}))});
  ASSERT_TRUE(result.records[1].source);
  EXPECT_EQ(result.records[1].source->reading, 0);
  // An index from 0 over the reading's copies, not a copy number within the record: record 1 takes
  // 0 and 1, record 2 takes 2 and 3.
  EXPECT_EQ(result.records[1].source->copy, 3);
}

TEST(Merge, MissingRecordIsPlacedWhereItShouldLie) {
  const MergeResult result = merged({reading(0, without(clean(3), {2, 3}))});
  const RecordVerdict& missing = result.records[1];
  ASSERT_EQ(missing.status, Status::kMissing);
  ASSERT_TRUE(missing.expected);
  // Record 2's first copy is slot 2: 200768 + 2048 + 2 * 18944 = 240704 samples, about 5.46 s. The
  // gap after the count comes first, then a full pitch for each slot before it.
  EXPECT_DOUBLE_EQ(missing.expected->startSample, kCountEnd + (kPitch - kLength) + 2 * kPitch);
  EXPECT_DOUBLE_EQ(missing.expected->startSeconds, missing.expected->startSample / kRate);
  EXPECT_EQ(missing.expectedTake, 0);
  // Past the end of the take there is nowhere to look.
  Reading shortTake = reading(0, clean(1));
  // The take now ends at sample 257600, while record 3's first copy would start at 200768 + 2048 +
  // 4 * 18944 = 278592.
  shortTake.takeSamples = kCountEnd + 3 * kPitch;
  EXPECT_FALSE(merged({shortTake}).records[2].expected);
}

// The kinds of evidence from strongest to weakest. Agreement between takes is named even where one
// take also has two matching copies, as for record 1 here.
TEST(Merge, EvidenceSaysWhatTheValueRestsOn) {
  const MergeResult result =
      merged({reading(0, with(clean(3), {noisy(2, 5)})), reading(1, without(clean(3), {1})),
              reading(2, without(clean(3), {1}))});
  EXPECT_EQ(result.records[0].evidence, Evidence::kTwoTakes);
  EXPECT_EQ(result.records[1].evidence, Evidence::kTwoTakes);
  // One take with three kinds of support: record 1 has two matching copies, record 2 a good copy
  // whose noisy twin differs only in a byte read unclearly, and record 3 a good copy beside one
  // that shares nothing useful with it.
  const MergeResult one = merged({reading(0, with(clean(3), {noisy(2, 5), {5, value(9), false}}))});
  EXPECT_EQ(one.records[0].evidence, Evidence::kTwoCopies);
  EXPECT_EQ(one.records[1].evidence, Evidence::kBorneOut);
  EXPECT_EQ(one.records[2].evidence, Evidence::kCheckAlone);
  // The copies behind the value: take and copy on the tape.
  EXPECT_EQ(one.records[0].backing, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));
  // The noisy first copy bears the value out but does not hold it, so only copy 2 is listed. Both
  // numbers are the tape's: the take from 0, the copy from 1.
  EXPECT_EQ(one.records[1].backing, (std::vector<std::pair<int, int>>{{0, 2}}));
}

// Both copies of record 2 pass and agree, which would verify it; doubt about where they lie is
// enough to withhold that, but the bytes are still saved.
TEST(Merge, DoubtAboutAPlaceKeepsARecordUnverified) {
  const std::vector<Reading> pieces = {reading(0, clean(2))};
  std::vector<std::vector<Placement>> placements = placementsOf(pieces);
  // Copies 0 and 1 are record 1's and stay certain, so the doubt must touch record 2 alone.
  // mergeReadings is called directly because merged() would build fresh placements without the
  // flag.
  for (std::size_t c = 2; c < placements[0].size(); ++c) placements[0][c].doubtful = true;
  const MergeResult result = mergeReadings(pieces, placements, std::nullopt);
  EXPECT_EQ(result.records[0].status, Status::kVerified);
  EXPECT_EQ(result.records[1].status, Status::kUnverified);
  EXPECT_TRUE(result.records[1].doubtfulPlace);
  EXPECT_EQ(result.records[1].bytes, value(2));
}

// One row for the count decision: `given` is the count from the command line, if there is one, and
// `source` the ground on which `count` must be chosen.
struct CountCase {
  const char* name;
  std::vector<Reading> readings;
  std::optional<int> given;
  int count;
  CountSource source;
};

// Votes are weighed by take, so repeated readings add no weight. In the case of many readings,
// take 0's three share a weight of 2 for 7, while takes 1 and 2 bring 4 for 2. In the even split
// the bytes 2 and 3 have one vote each and the larger wins.
TEST(Merge, RecordCountDecision) {
  const std::vector<CountCase> countCases = {
      {"both bytes agree", {reading(0, clean(2), 2)}, std::nullopt, 2, CountSource::kAgreed},
      {"given on the command line wins", {reading(0, clean(2), 2)}, 5, 5, CountSource::kGiven},
      {"two takes against one",
       {reading(0, clean(2), 2), reading(1, clean(2), 2), reading(2, clean(2), 7)},
       std::nullopt,
       2,
       CountSource::kMajority},
      {"many readings of one take are one vote",
       {reading(0, clean(2), 7), reading(0, clean(2), 7), reading(0, clean(2), 7),
        reading(1, clean(2), 2), reading(2, clean(2), 2)},
       std::nullopt,
       2,
       CountSource::kMajority},
      {"one take's readings disagree: most readings, no majority of takes",
       {reading(0, clean(2), 2), reading(0, clean(2), 2), reading(0, clean(2), 2, 3)},
       std::nullopt,
       2,
       CountSource::kMostReadings},
      {"an even split takes the larger",
       {reading(0, clean(2), 2, 3)},
       std::nullopt,
       3,
       CountSource::kTie},
      {"no count byte: the highest record seen",
       {reading(0, clean(2), std::nullopt)},
       std::nullopt,
       2,
       CountSource::kRecordsSeen},
      {"nothing at all", {reading(0, {}, std::nullopt)}, std::nullopt, 0, CountSource::kNone},
  };
  for (const CountCase& c : countCases) {
    SCOPED_TRACE(c.name);
    const MergeResult result = merged(c.readings, c.given);
    EXPECT_EQ(result.count.count, c.count);
    EXPECT_EQ(countSourceName(result.count.source), countSourceName(c.source));
    // The list follows the count, not the copies: a given 5 yields five records from a tape that
    // holds two.
    EXPECT_EQ(result.records.size(), static_cast<std::size_t>(c.count));
    // A take's two count copies weigh exactly 2, shared among its readings.
    double copies = 0;
    for (const CountVote& vote : result.count.votes) copies += vote.copies;
    // A set, so that several readings of a take count once. Readings without a count add nothing,
    // and the sum must then be 0; a count given on the command line does not remove the votes.
    std::set<int> takes;
    for (const Reading& r : c.readings) {
      if (r.count) takes.insert(r.take);
    }
    // An exact comparison of doubles: the shares of three readings of one take must add up to 2
    // with no rounding left over.
    EXPECT_EQ(copies, 2.0 * static_cast<double>(takes.size()));
  }
}

}  // namespace
}  // namespace ddv::rescue
