// Copies combined on their soft values, and repairs within the check byte.
#include "receiver/soft_record.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ddv::receiver {
namespace {

std::array<std::uint8_t, tape::kRecordBytes> someData() {
  std::array<std::uint8_t, tape::kRecordBytes> data{};
  for (int i = 0; i < tape::kRecordBytes; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return data;
}

// A copy's ratios from its bytes, every bit `strength` sure.
CopyLlrs llrsOf(const std::array<std::uint8_t, tape::kRecordBytes>& data, float strength = 8) {
  CopyLlrs llrs{};
  const std::uint8_t check = tape::checkByteOf(data);
  for (int b = 0; b < kCopyBits; ++b) {
    const int byte = b / 8;
    const std::uint8_t value = byte < tape::kRecordBytes ? data[byte] : check;
    llrs[b] = (value >> (7 - b % 8)) & 1 ? strength : -strength;
  }
  return llrs;
}

TEST(SoftRecord, DecidesACopyAndItsCheck) {
  const auto data = someData();
  CopyLlrs llrs = llrsOf(data);
  EXPECT_EQ(decide(llrs).data, data);
  EXPECT_TRUE(decide(llrs).passes);
  llrs[10] = -llrs[10];
  EXPECT_FALSE(decide(llrs).passes);
}

TEST(SoftRecord, CopiesCombinedPassWhereEachFails) {
  const auto data = someData();
  // Each copy has wrong bits the other holds firmly, weakly wrong.
  CopyLlrs a = llrsOf(data), b = llrsOf(data);
  for (const int bit : {3, 100, 257}) a[bit] = -0.5f * a[bit];
  for (const int bit : {40, 300, 515}) b[bit] = -0.5f * b[bit];
  EXPECT_FALSE(decide(a).passes);
  EXPECT_FALSE(decide(b).passes);
  const CopyLlrs pair[] = {a, b};
  const RecordDecision both = decide(combine(pair));
  EXPECT_TRUE(both.passes);
  EXPECT_EQ(both.data, data);
  // Added bit by bit.
  EXPECT_FLOAT_EQ(combine(pair)[3], a[3] + b[3]);
}

TEST(SoftRecord, TheOddsOfAWrongRepairFollowTheCandidates) {
  EXPECT_EQ(repairCandidates({3, 12}), 12 + 66 + 220);
  EXPECT_EQ(repairCandidates({1, 8}), 8);
  EXPECT_EQ(repairCandidates({2, 8}), 8 + 28);
  EXPECT_DOUBLE_EQ(wrongRepairOdds(1), 1.0 / 256);
  EXPECT_NEAR(wrongRepairOdds(298), 1 - std::pow(255.0 / 256, 298), 1e-12);
  EXPECT_NEAR(wrongRepairOdds(298), 0.688, 0.001);
}

TEST(SoftRecord, KnownFlipsAreRepaired) {
  const auto data = someData();
  CopyLlrs llrs = llrsOf(data);
  // Two bits read wrong, weakly; two more right but as weak.
  llrs[21] = -0.4f * llrs[21] / 8;
  llrs[334] = -0.6f * llrs[334] / 8;
  llrs[80] = 0.5f * llrs[80] / 8;
  llrs[402] = 0.7f * llrs[402] / 8;
  const RepairBound bound{2, 4};
  const Repair repair = repairWithinCheck(llrs, bound);
  ASSERT_EQ(repair.outcome, RepairOutcome::Repaired);
  EXPECT_TRUE(repair.record.passes);
  EXPECT_EQ(repair.record.data, data);
  EXPECT_EQ(repair.flipped, (std::vector<int>{21, 334}));
  EXPECT_EQ(repair.candidates, repairCandidates(bound));
  EXPECT_DOUBLE_EQ(repair.wrongOdds, wrongRepairOdds(repair.candidates));
}

TEST(SoftRecord, TwoPassingRepairsGiveNone) {
  auto data = someData();
  data[0] &= 0xFE;  // both low bits 0, so that setting either adds one to the sum
  data[1] &= 0xFE;
  if (tape::checkByteOf(data) & 1) data[2] ^= 1;  // and the check byte's low bit 0
  CopyLlrs llrs = llrsOf(data);
  // The copy read one too low in the sum: its check byte's last bit is wrong, weakly. The
  // two data bytes' low bits are as weak: setting either also makes it pass.
  llrs[tape::kRecordBytes * 8 + 7] = -llrs[tape::kRecordBytes * 8 + 7] / 16;
  llrs[7] = llrs[7] / 16;
  llrs[15] = llrs[15] / 16;
  const RecordDecision asRead = decide(llrs);
  ASSERT_FALSE(asRead.passes);
  const Repair repair = repairWithinCheck(llrs, {1, 3});
  EXPECT_EQ(repair.outcome, RepairOutcome::TwoRepairs);
  EXPECT_TRUE(repair.flipped.empty());
  EXPECT_EQ(repair.record, asRead);
  EXPECT_EQ(repair.wrongOdds, 0);
  EXPECT_TRUE(repair.likeliest.passes);
  // Read more weakly than the two data bits, the check byte's bit is the likeliest to be
  // wrong: the likeliest repair is the true copy.
  llrs[tape::kRecordBytes * 8 + 7] /= 2;
  const Repair likely = repairWithinCheck(llrs, {1, 3});
  ASSERT_EQ(likely.outcome, RepairOutcome::TwoRepairs);
  EXPECT_EQ(likely.likeliest.data, data);
  // The first data byte's low bit read more weakly still: its flip is the likeliest.
  llrs[7] /= 4;
  const Repair other = repairWithinCheck(llrs, {1, 3});
  ASSERT_EQ(other.outcome, RepairOutcome::TwoRepairs);
  EXPECT_EQ(other.likeliest.data[0], data[0] | 1);
}

TEST(SoftRecord, TheOddsOfAWrongPassFollowTheRatios) {
  // Every bit at 12: S = 520 e^-12, the odds about S^2 / 2 (to a part in a thousand).
  const double s = kCopyBits * std::exp(-12.0);
  EXPECT_NEAR(passWrongOdds(llrsOf(someData(), 12)), s * s / 2, s * s / 2 * 1e-3);
  // One bit at 1 (odds e^-1 of being wrong) pairs with each of the other 519.
  CopyLlrs weak = llrsOf(someData(), 12);
  weak[100] = 1;
  const double others = (kCopyBits - 1) * std::exp(-12.0);
  const double pairs = std::exp(-1.0) * others + others * others / 2;
  EXPECT_NEAR(passWrongOdds(weak), pairs / (1 + pairs), pairs * 0.01);
  // Ratios beyond the trusted one count as it: a copy read at 40 is no surer than at 16.
  EXPECT_DOUBLE_EQ(passWrongOdds(llrsOf(someData(), 40), 16),
                   passWrongOdds(llrsOf(someData(), 16)));
  EXPECT_LT(passWrongOdds(llrsOf(someData(), 40)), passWrongOdds(llrsOf(someData(), 40), 16));
}

TEST(SoftRecord, ARepairsSoftOddsWeighTheSetsBeyondTheBound) {
  const auto data = someData();
  CopyLlrs llrs = llrsOf(data, 20);
  llrs[21] = -0.4f * llrs[21] / 20;
  const Repair one = repairWithinCheck(llrs, {1, 4});
  ASSERT_EQ(one.outcome, RepairOutcome::Repaired);
  EXPECT_EQ(one.flipped, std::vector<int>{21});
  // Every other bit read at 20: the sets beyond the bound weigh almost nothing.
  EXPECT_LT(one.softOdds, 1e-6);
  // With the rest of the copy weak, what lies beyond the bound weighs as much as the repair.
  CopyLlrs doubtful = llrsOf(data, 3);
  doubtful[21] = -0.4f * doubtful[21] / 3;
  const Repair unsure = repairWithinCheck(doubtful, {1, 4});
  ASSERT_EQ(unsure.outcome, RepairOutcome::Repaired);
  EXPECT_GT(unsure.softOdds, 0.01);
}

TEST(SoftRecord, NoRepairBeyondTheBound) {
  const auto data = someData();
  CopyLlrs llrs = llrsOf(data);
  for (const int bit : {5, 90, 200, 310}) llrs[bit] = -llrs[bit] / 16;
  EXPECT_EQ(repairWithinCheck(llrs, {3, 4}).outcome, RepairOutcome::NoRepair);
  EXPECT_EQ(repairWithinCheck(llrsOf(data)).outcome, RepairOutcome::AlreadyPasses);
}

}  // namespace
}  // namespace ddv::receiver
