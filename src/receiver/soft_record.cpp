#include "receiver/soft_record.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ddv::receiver {
namespace {

// The change that flipping bit `b` of the decided copy makes to (data sum - check byte).
int syndromeStep(const RecordDecision& d, int b) {
  const int byte = b / 8;
  const int weight = 1 << (7 - b % 8);
  const int value = byte < tape::kRecordBytes ? d.data[byte] : d.check;
  const int change = (value & weight) != 0 ? -weight : weight;
  return byte < tape::kRecordBytes ? change : -change;
}

int syndrome(const RecordDecision& d) {
  return (tape::checkByteOf(d.data) - d.check + tape::kCheckModulus) % tape::kCheckModulus;
}

}  // namespace

RecordDecision decide(const CopyLlrs& llrs) {
  RecordDecision d;
  for (int b = 0; b < kCopyBits; ++b) {
    if (!(llrs[b] > 0)) continue;
    const auto bit = static_cast<std::uint8_t>(1 << (7 - b % 8));
    if (b / 8 < tape::kRecordBytes) {
      d.data[b / 8] |= bit;
    } else {
      d.check |= bit;
    }
  }
  d.passes = tape::checkByteOf(d.data) == d.check;
  return d;
}

CopyLlrs combine(std::span<const CopyLlrs> copies) {
  CopyLlrs sum{};
  for (const CopyLlrs& c : copies) {
    for (int b = 0; b < kCopyBits; ++b) sum[b] += c[b];
  }
  return sum;
}

long repairCandidates(RepairBound bound) {
  long total = 0, choose = 1;  // C(n, j), built up term by term
  for (int j = 1; j <= bound.maxFlips && j <= bound.leastReliable; ++j) {
    choose = choose * (bound.leastReliable - j + 1) / j;
    total += choose;
  }
  return total;
}

double wrongRepairOdds(long candidates) {
  return 1 - std::pow(1 - 1.0 / tape::kCheckModulus, static_cast<double>(candidates));
}

double passWrongOdds(const CopyLlrs& llrs, float largest) {
  // One and two or more bits wrong, each set weighing the product of its bits' odds: a bit
  // added makes sets of one more with every set before it (no sum of large and small terms
  // that cancel).
  double one = 0, more = 0;
  for (const float l : llrs) {
    const double q = std::exp(-std::min(std::fabs(l), largest));
    more += q * (one + more);
    one += q;
  }
  return more / (1 + more);
}

Repair repairWithinCheck(const CopyLlrs& llrs, RepairBound bound) {
  Repair repair;
  repair.record = decide(llrs);
  if (repair.record.passes) {
    repair.outcome = RepairOutcome::AlreadyPasses;
    return repair;
  }
  const int n = std::clamp(bound.leastReliable, 0, kCopyBits);
  std::vector<int> order(kCopyBits);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return std::fabs(llrs[a]) < std::fabs(llrs[b]); });
  order.resize(static_cast<std::size_t>(n));
  std::vector<int> steps(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) steps[i] = syndromeStep(repair.record, order[i]);
  const int start = syndrome(repair.record);

  // Every subset of at most maxFlips of the n bits, as rising index lists, each weighing the
  // product of its bits' odds of being wrong.
  std::vector<double> odds(order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    odds[i] = std::exp(-std::fabs(static_cast<double>(llrs[order[i]])));
  std::vector<int> found;
  int passing = 0;
  double foundWeight = 0, likeliestWeight = 0;
  std::vector<int> likeliest;
  std::vector<int> pick;
  const auto search = [&](auto&& self, int from, int sum, double weight) -> void {
    for (int i = from; i < n; ++i) {
      pick.push_back(i);
      const int s = sum + steps[static_cast<std::size_t>(i)];
      const double w = weight * odds[static_cast<std::size_t>(i)];
      ++repair.candidates;
      if (((s % tape::kCheckModulus) + tape::kCheckModulus) % tape::kCheckModulus == 0) {
        ++passing;
        if (passing == 1 || w > likeliestWeight) {
          likeliest = pick;
          likeliestWeight = w;
        }
        if (passing == 1) {
          found = pick;
          foundWeight = w;
        }
      }
      if (static_cast<int>(pick.size()) < bound.maxFlips) self(self, i + 1, s, w);
      pick.pop_back();
    }
  };
  search(search, 0, start, 1.0);

  if (passing == 0) {
    repair.outcome = RepairOutcome::NoRepair;
    return repair;
  }
  // The copy with a set of the n bits flipped.
  const auto flippedBy = [&](const std::vector<int>& set) {
    CopyLlrs flipped = llrs;
    for (const int i : set) {
      const int b = order[static_cast<std::size_t>(i)];
      flipped[b] = llrs[b] > 0 ? -1.0f : 1.0f;
    }
    return decide(flipped);
  };
  if (passing > 1) {
    repair.outcome = RepairOutcome::TwoRepairs;
    repair.likeliest = flippedBy(likeliest);
    return repair;
  }
  for (const int i : found) repair.flipped.push_back(order[static_cast<std::size_t>(i)]);
  std::sort(repair.flipped.begin(), repair.flipped.end());
  repair.record = flippedBy(found);
  repair.outcome = RepairOutcome::Repaired;
  repair.wrongOdds = wrongRepairOdds(repair.candidates);
  // Beyond the bound lie the sets with a bit outside the least reliable ones, and those of
  // more flips among them: (1 + q) over those bits times every set of the others, then the
  // sums of the products of j of those bits for j past the bound.
  std::vector<double> sizes(order.size() + 1, 0.0);  // sets of j of them: the sum of products
  sizes[0] = 1;
  double within = 1;
  for (const double q : odds) {
    within *= 1 + q;
    for (std::size_t j = sizes.size() - 1; j > 0; --j) sizes[j] += q * sizes[j - 1];
  }
  double outside = 0;  // every nonempty set of the other bits
  std::vector<bool> searched(kCopyBits, false);
  for (const int b : order) searched[static_cast<std::size_t>(b)] = true;
  for (int b = 0; b < kCopyBits; ++b) {
    if (searched[static_cast<std::size_t>(b)]) continue;
    outside += std::exp(-std::fabs(static_cast<double>(llrs[b]))) * (1 + outside);
  }
  double beyond = within * outside;
  for (std::size_t j = static_cast<std::size_t>(std::max(0, bound.maxFlips)) + 1; j < sizes.size();
       ++j)
    beyond += sizes[j];
  beyond /= tape::kCheckModulus;
  repair.softOdds = beyond / (foundWeight + beyond);
  return repair;
}

}  // namespace ddv::receiver
