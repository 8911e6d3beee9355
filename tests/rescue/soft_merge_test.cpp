// The merge with soft values: a table of records whose copies a soft reading framed, each
// bit with its log-likelihood ratio, and the verdict each must get: verified by one copy
// read clearly that no intact copy contradicts, combined, repaired (with the bits flipped and the
// odds), or unverified (two repairs, too weak, no repair asked for), with the confidence of every
// byte.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "receiver/soft_record.h"
#include "rescue/evidence_fixture.h"
#include "rescue/merge.h"

namespace ddv::rescue {
namespace {

using namespace fixture;

// The bits of record `record`'s copy: its 64 bytes, then its check byte.
std::vector<bool> bitsOf(int record) {
  const RecordBytes bytes = value(record);
  std::vector<bool> bits;
  for (int b = 0; b < kCopyBits; ++b) {
    const int byte = b / 8;
    const int v = byte < kRecordBytes ? bytes[static_cast<std::size_t>(byte)] : checkByteOf(bytes);
    bits.push_back(((v >> (7 - b % 8)) & 1) != 0);
  }
  return bits;
}

// A bit of a soft copy: its place, and the ratio it was read with (its sign the bit read).
struct Bit {
  int at;
  float llr;
};

// Copy `copy` of record `record` as a soft reading frames it: every bit read right with a
// ratio of `clear` in size, but for `bits` (read wrong where their sign says so); its bytes
// and check byte as their signs decide them.
CopySeen softCopy(int record, int copy, float clear, std::vector<Bit> bits = {}) {
  const std::vector<bool> truth = bitsOf(record);
  receiver::CopyLlrs llrs{};
  for (int b = 0; b < kCopyBits; ++b) llrs[static_cast<std::size_t>(b)] = truth[b] ? clear : -clear;
  for (const Bit& bit : bits) llrs[static_cast<std::size_t>(bit.at)] = bit.llr;
  const receiver::RecordDecision decided = receiver::decide(llrs);
  CopySeen seen = seenOf({2 * (record - 1) + copy - 1, decided.data}, 0);
  seen.checkRead = decided.check;
  seen.checkComputed = checkByteOf(decided.data);
  seen.record = record;
  seen.copy = copy;
  for (const float l : llrs) seen.llrs.push_back(packLlr(l));
  return seen;
}

// A bit's ratio, read wrong, weakly: the sign against the truth.
Bit wrong(int record, int at, float size) { return {at, bitsOf(record)[at] ? -size : size}; }
// A bit read right but weakly.
Bit weak(int record, int at, float size) { return {at, bitsOf(record)[at] ? size : -size}; }

struct Case {
  const char* name;
  std::vector<CopySeen> copies;  // of record 1 (its count is 1), a soft reading of take 0
  bool followed = false;         // the next copy lies a gap after every copy
  MergeOptions options = {};
  Status status;
  Evidence evidence;
  bool exact = true;  // the saved bytes are the record's own
};

MergeResult mergeOf(const Case& c) {
  Reading piece = emptyReading(0);
  piece.count = countOf(1, 1);
  piece.counts = {*piece.count};
  piece.copies = c.copies;
  std::vector<Reading> pieces = {piece};
  std::vector<std::vector<Placement>> placements = placementsOf(pieces);
  for (Placement& p : placements[0]) p.followed = c.followed;
  return mergeReadings(pieces, placements, std::nullopt, 0, c.options);
}

// The top bits of bytes 41 to 47 read less clearly than the rest (but right): the search
// for a repair meets them among the least reliable bits, and no set of them changes the sum
// by what a wrong bit of another weight does (flipping top bits changes it by 128 or 0).
std::vector<Bit> lessClearTops(float size, std::vector<Bit> bits) {
  for (int byte = 40; byte < 47; ++byte) bits.push_back(weak(1, 8 * byte, size + 0.1f * byte));
  return bits;
}

// Bit 13 is byte 2's 6th bit from the top; 300 and 301 lie in byte 38.
std::vector<Case> cases() {
  MergeOptions noRepair;
  noRepair.repair = false;
  return {
      {"both copies read clearly: two copies agree",
       {softCopy(1, 1, 20), softCopy(1, 2, 20)},
       true,
       {},
       Status::kVerified,
       Evidence::kTwoCopies},
      {"one copy read clearly and followed by the next, the other failing in a weak bit: "
       "verified by the clear one, the other's soft values bearing it out",
       {softCopy(1, 1, 3, {wrong(1, 13, 1)}), softCopy(1, 2, 20)},
       true,
       {},
       Status::kVerified,
       Evidence::kClearlyRead},
      {"one copy lost, the other read clearly and followed by the next: verified by it",
       {softCopy(1, 2, 20)},
       true,
       {},
       Status::kVerified,
       Evidence::kClearlyRead},
      {"one copy read clearly, the other, intact, contradicting it clearly in two bytes (as "
       "a copy damaged on the tape reads): by its check byte alone",
       {softCopy(1, 1, 20, {wrong(1, 13, 18), wrong(1, 300, 18)}), softCopy(1, 2, 20)},
       true,
       {},
       Status::kUnverified,
       Evidence::kCheckAlone},
      {"the same copy with a break after it: by its check byte alone",
       {softCopy(1, 2, 20)},
       false,
       {},
       Status::kUnverified,
       Evidence::kCheckAlone},
      {"the same copy with weak bits in it: by its check byte alone",
       {softCopy(1, 2, 20, {weak(1, 13, 3), weak(1, 300, 3)})},
       true,
       {},
       Status::kUnverified,
       Evidence::kCheckAlone},
      {"each copy fails in other bits, read weakly: the copies combined pass",
       {softCopy(1, 1, 12, {wrong(1, 13, 1)}), softCopy(1, 2, 12, {wrong(1, 300, 1.5f)})},
       false,
       {},
       Status::kCombined,
       Evidence::kCombined},
      {"both fail in the same bit, the least reliable: repaired by flipping it",
       {softCopy(1, 1, 12, lessClearTops(2, {wrong(1, 13, 0.5f)})),
        softCopy(1, 2, 12, lessClearTops(2, {wrong(1, 13, 0.25f)}))},
       false,
       {},
       Status::kRepaired,
       Evidence::kRepaired},
      {"the same with --no-repair: the soft vote, unverified",
       {softCopy(1, 1, 12, lessClearTops(2, {wrong(1, 13, 0.5f)})),
        softCopy(1, 2, 12, lessClearTops(2, {wrong(1, 13, 0.25f)}))},
       false,
       noRepair,
       Status::kUnverified,
       Evidence::kSoftVote,
       false},
      {"the same bit wrong, and a weaker bit of the same weight that flips the sum alike: two "
       "repairs pass, neither is taken, the likelier (the wrong one) is saved",
       {softCopy(1, 1, 12, {wrong(1, 13, 0.5f), weak(1, 13 + 8 * 7, 0.3f)}),
        softCopy(1, 2, 12, {wrong(1, 13, 0.25f), weak(1, 13 + 8 * 7, 0.2f)})},
       false,
       {},
       Status::kUnverified,
       Evidence::kTwoRepairs,
       false},
      {"copies full of weak bits, each failing, whose sum passes: too weakly to be combined",
       {softCopy(1, 1, 1.5f, {wrong(1, 13, 0.5f)}), softCopy(1, 2, 1.5f, {wrong(1, 300, 0.5f)})},
       false,
       {},
       Status::kUnverified,
       Evidence::kSoftVote},
  };
}

TEST(SoftMerge, EveryRecordGetsItsVerdict) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const MergeResult result = mergeOf(c);
    ASSERT_EQ(result.records.size(), 1u);
    const RecordVerdict& v = result.records[0];
    EXPECT_EQ(statusName(v.status), statusName(c.status));
    EXPECT_EQ(evidenceName(v.evidence), evidenceName(c.evidence));
    EXPECT_EQ(v.bytes == value(1), c.exact);
    // Every soft copy is one copy on the tape whose ratios were added.
    EXPECT_EQ(v.softCopies.size(), c.copies.size());
    ASSERT_EQ(v.confidence.size(), static_cast<std::size_t>(kRecordBytes));
    const bool withOdds = v.status == Status::kCombined || v.status == Status::kRepaired ||
                          v.evidence == Evidence::kClearlyRead;
    EXPECT_EQ(v.softOdds >= 0, withOdds);
    if (v.status == Status::kCombined) {
      EXPECT_LE(v.softOdds, kCombinedOdds);
    }
    if (v.evidence == Evidence::kClearlyRead) {
      EXPECT_LE(v.softOdds, kClearOdds);
    }
    EXPECT_EQ(v.repair.has_value(), v.status == Status::kRepaired);
  }
}

TEST(SoftMerge, ARepairNamesTheBitsFlippedAndItsOdds) {
  const Case c = cases()[7];
  const RecordVerdict v = mergeOf(c).records[0];
  ASSERT_EQ(v.status, Status::kRepaired);
  ASSERT_TRUE(v.repair);
  EXPECT_EQ(v.repair->flipped, std::vector<int>{13});
  // At most 2 flips among the 8 least reliable bits: 8 + 28 sets, odds 1 - (255/256)^36.
  EXPECT_EQ(v.repair->candidates, 36);
  EXPECT_DOUBLE_EQ(v.repair->odds, receiver::wrongRepairOdds(36));
  EXPECT_NEAR(v.repair->odds, 0.131, 0.001);
  // By the ratios the repair is far likelier than any set beyond the bound.
  EXPECT_LT(v.softOdds, kRepairSoftOdds);
  EXPECT_EQ(v.bytes, value(1));
}

TEST(SoftMerge, ConfidenceIsLowWhereTheSoftValuesDoubt) {
  // The two copies combined: byte 2 holds bit 13, read wrong in one copy and right in the
  // other, byte 38 bit 300; every other byte's bits are read at 24 together.
  const RecordVerdict v = mergeOf(cases()[6]).records[0];
  ASSERT_EQ(v.status, Status::kCombined);
  // Bit 13: 12 - 1 = 11 for the true bit, the others 24: right with 1 / (1 + e^-11).
  EXPECT_NEAR(v.confidence[1], 1 / (1 + std::exp(-11.0)), 1e-6);
  EXPECT_NEAR(v.confidence[37], 1 / (1 + std::exp(-10.5)), 1e-6);
  EXPECT_GT(v.confidence[0], 1 - 1e-9);
  // A repair saves a bit against the soft values: its byte is given less than an even chance.
  const RecordVerdict repaired = mergeOf(cases()[7]).records[0];
  ASSERT_EQ(repaired.status, Status::kRepaired);
  EXPECT_NEAR(repaired.confidence[1], 1 / (1 + std::exp(0.75)), 1e-6);
  // Unrepaired, the soft vote saves the bit the soft values favour.
  EXPECT_NEAR(mergeOf(cases()[8]).records[0].confidence[1], 1 / (1 + std::exp(-0.75)), 1e-6);
}

TEST(SoftMerge, APassingCopyTheSoftValuesContradictIsAConflict) {
  // A reading of take 1 passes record 1 with other bytes (their errors cancel); take 0's
  // soft copies added pass with the record's own.
  Case c = cases()[6];
  const MergeResult soft = mergeOf(c);
  ASSERT_EQ(soft.records[0].status, Status::kCombined);
  Reading piece = emptyReading(0);
  piece.count = countOf(1, 1);
  piece.counts = {*piece.count};
  piece.copies = c.copies;
  Reading other = emptyReading(1);
  CopySeen wrongPass = seenOf({0, cancelling(1)}, 0);
  wrongPass.record = 1;
  wrongPass.copy = 1;
  other.copies = {wrongPass};
  const std::vector<Reading> pieces = {piece, other};
  const MergeResult result = mergeReadings(pieces, placementsOf(pieces), std::nullopt);
  EXPECT_EQ(result.records[0].status, Status::kConflict);
}

TEST(SoftMerge, SoftReadingsOfOneCopyAreOneObservation) {
  // Two soft readings of the same copy on the tape, each weak: averaged, not added, they
  // are no more sure than one.
  Case one = cases()[6];
  one.copies = {softCopy(1, 1, 2.0f)};
  Case twice = one;
  twice.copies = {softCopy(1, 1, 2.0f), softCopy(1, 1, 2.0f)};
  const RecordVerdict a = mergeOf(one).records[0];
  const RecordVerdict b = mergeOf(twice).records[0];
  EXPECT_EQ(b.softCopies.size(), 1u);
  EXPECT_EQ(a.confidence, b.confidence);
}

}  // namespace
}  // namespace ddv::rescue
