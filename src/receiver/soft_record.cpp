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
  int sum = 0;
  for (const std::uint8_t v : d.data) sum += v;
  return ((sum - d.check) % tape::kCheckModulus + tape::kCheckModulus) % tape::kCheckModulus;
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
  double sum = 0;
  for (const float l : llrs) sum += std::exp(-std::min(std::fabs(l), largest));
  const double x = std::expm1(sum) - sum;
  return x / (1 + x);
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
  double withinWeight = 0, foundWeight = 0;
  std::vector<int> pick;
  const auto search = [&](auto&& self, int from, int sum, double weight) -> void {
    for (int i = from; i < n; ++i) {
      pick.push_back(i);
      const int s = sum + steps[static_cast<std::size_t>(i)];
      const double w = weight * odds[static_cast<std::size_t>(i)];
      ++repair.candidates;
      withinWeight += w;
      if (((s % tape::kCheckModulus) + tape::kCheckModulus) % tape::kCheckModulus == 0) {
        if (++passing == 1) {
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
  if (passing > 1) {
    repair.outcome = RepairOutcome::TwoRepairs;
    return repair;
  }
  CopyLlrs flipped = llrs;
  for (const int i : found) {
    const int b = order[static_cast<std::size_t>(i)];
    repair.flipped.push_back(b);
    flipped[b] = llrs[b] > 0 ? -1.0f : 1.0f;
  }
  std::sort(repair.flipped.begin(), repair.flipped.end());
  repair.record = decide(flipped);
  repair.outcome = RepairOutcome::Repaired;
  repair.wrongOdds = wrongRepairOdds(repair.candidates);
  // Every error set but none weighs e^S - 1 in all (S the sum of the bits' odds); beyond the
  // bound lies what the sets tried do not hold.
  double sum = 0;
  for (const float l : llrs) sum += std::exp(-std::fabs(static_cast<double>(l)));
  const double beyond = std::max(0.0, std::expm1(sum) - withinWeight) / tape::kCheckModulus;
  repair.softOdds = beyond / (foundWeight + beyond);
  return repair;
}

}  // namespace ddv::receiver
