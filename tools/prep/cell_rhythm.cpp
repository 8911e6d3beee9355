#include "prep/cell_rhythm.h"

#include <algorithm>

namespace ddv::prep {
namespace {

// A whole cell lies within these fractions of the tracked length, a half cell within
// half of them; anything else breaks the run. Wide enough for hiss's jitter and wow,
// narrow enough that filtered noise rarely makes four cells in a row.
constexpr double kWholeLow = 0.78, kWholeHigh = 1.27;
constexpr double kHalfLow = 0.3, kHalfHigh = 0.68;
// How fast the tracked length follows the tape: a step of 1/32 of the difference per cell.
constexpr double kFollow = 1.0 / 32;
// The speeds believed: 40 % either way of the nominal.
constexpr double kSpeedRange = 1.4;

}  // namespace

CellRhythm::CellRhythm(double nominalCell)
    : nominal_(nominalCell), cell_(nominalCell), trusted_(nominalCell) {}

void CellRhythm::restart(double cell) {
  pause();
  cell_ = std::clamp(cell, nominal_ / kSpeedRange, nominal_ * kSpeedRange);
  trusted_ = cell_;
  trustedAt_ = last_;
}

void CellRhythm::endRun() {
  if (runCells_ < kTrustCells) cell_ = trusted_;
  runCells_ = 0;
  runGaps_ = 0;
  runLength_ = 0;
}

void CellRhythm::pause() {
  endRun();
  pendingHalf_ = false;
  haveLast_ = false;
}

CellRhythm::Step CellRhythm::addCell(double length, int gaps) {
  ++runCells_;
  runGaps_ += gaps;
  runLength_ += length;
  Step step;
  if (runCells_ >= kRunCells) {
    cell_ = std::clamp(cell_ + kFollow * (length - cell_), nominal_ / kSpeedRange,
                       nominal_ * kSpeedRange);
    step.newlyInRhythm = runGaps_;
    step.rhythmLength = runLength_;
    runGaps_ = 0;
    runLength_ = 0;
  }
  if (runCells_ >= kTrustCells) {
    trusted_ = cell_;
    trustedAt_ = last_;
  }
  return step;
}

CellRhythm::Step CellRhythm::edge(double time) {
  if (!haveLast_) {
    haveLast_ = true;
    last_ = time;
    return {};
  }
  const double gap = time - last_;
  last_ = time;
  if (runCells_ < kTrustCells && time - trustedAt_ > kForgetCells * nominal_) {
    trusted_ = nominal_;
    trustedAt_ = time;
    if (runCells_ == 0) cell_ = nominal_;
  }
  const double r = gap / cell_;
  const bool half = r >= kHalfLow && r <= kHalfHigh;
  if (pendingHalf_) {
    pendingHalf_ = false;
    const double pair = (gap + pending_) / cell_;
    if (half && pair >= kWholeLow && pair <= kWholeHigh) return addCell(gap + pending_, 2);
    endRun();
  }
  if (r >= kWholeLow && r <= kWholeHigh) return addCell(gap, 1);
  if (half) {
    pendingHalf_ = true;
    pending_ = gap;
  } else {
    endRun();
  }
  return {};
}

}  // namespace ddv::prep
