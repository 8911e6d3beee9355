#pragma once
// What soft values do for a record whose copies fail their check: the copies combined bit
// by bit before the check, and the repair of a copy within its check byte. Pure functions
// on a copy's log-likelihood ratios, one per bit after the data mark (the 64 data bytes and
// the check byte, most significant bit first; > 0 means 1).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/tape_format.h"

namespace ddv::receiver {

inline constexpr int kCopyBits = 8 * (tape::kRecordBytes + 1);
using CopyLlrs = std::array<float, kCopyBits>;

// A copy's bits as decided: the data, the check byte and whether they agree.
struct RecordDecision {
  std::array<std::uint8_t, tape::kRecordBytes> data{};
  std::uint8_t check = 0;
  bool passes = false;
  bool operator==(const RecordDecision&) const = default;
};

// Every bit by the sign of its ratio (0 for a ratio of 0).
RecordDecision decide(const CopyLlrs& llrs);

// Aligned copies of one record (its two copies on the tape, other readings, other takes)
// combined: per bit the ratios added, as independent observations of one bit add.
CopyLlrs combine(std::span<const CopyLlrs> copies);

// The repair's search: every set of at most `maxFlips` bits among the `leastReliable`
// bits of lowest |ratio|. By default 2 among 8: 36 sets, so that a copy whose errors lie
// beyond them shows a passing set 13 times in 100 (3 among 12, 298 sets: 69 times), and a
// repair says something (docs/receiver.md).
struct RepairBound {
  int maxFlips = 2;
  int leastReliable = 8;
};

// The sets a search within `bound` tries: the sum of C(leastReliable, j) for j = 1 to
// maxFlips (298 for 3 among 12).
long repairCandidates(RepairBound bound);

// The odds that a repair found among `candidates` sets is wrong: the chance that a copy
// whose true errors lie outside the sets tried still shows a set that passes, the check
// byte of each wrong set agreeing by chance one time in 256: 1 - (255/256)^candidates
// (docs/receiver.md).
double wrongRepairOdds(long candidates);

// The odds that a decision that passes its check is wrong, as calibrated ratios give them.
// A wrong decision passes only with two or more wrong bits; with q_i = e^-|L_i| (the odds
// that bit i is wrong), the sets of two or more wrong bits weigh x, the sum of the products
// of their q_i, against the set of none, which weighs 1: at most x / (1 + x) (x is about
// S^2 / 2 for S the sum of the q_i).
// Ratios beyond `largest` count as `largest`: how far the noise's model is trusted in its
// tails (a click, a cut are no Gaussian noise).
double passWrongOdds(const CopyLlrs& llrs, float largest = 1e30f);

enum class RepairOutcome {
  AlreadyPasses,  // the copy passes as decided: nothing to repair
  Repaired,       // exactly one set of flips makes it pass
  NoRepair,       // no set within the bound does
  TwoRepairs,     // more than one does: no repair (the copy stays as decided)
};

struct Repair {
  RepairOutcome outcome = RepairOutcome::NoRepair;
  RecordDecision record;  // repaired when Repaired, else as decided
  // With two or more passing sets, the copy with the likeliest of them flipped (the set
  // whose bits' odds of being wrong multiply to the most): no repair, but the best guess.
  RecordDecision likeliest;
  std::vector<int> flipped;  // the bits flipped (0 = the first data byte's top bit), ascending
  long candidates = 0;       // the sets tried
  double wrongOdds = 0;      // wrongRepairOdds(candidates) for a repair, else 0
  // For a repair, the odds that it is wrong as the ratios give them: the weight of the
  // error sets beyond the bound (their check agreeing one time in 256) against the weight
  // of the set flipped, each set weighing the product of its bits' odds of being wrong.
  double softOdds = 0;
};

// Searches the copy's least reliable bits for a set of flips that makes its check pass.
Repair repairWithinCheck(const CopyLlrs& llrs, RepairBound bound = {});

}  // namespace ddv::receiver
