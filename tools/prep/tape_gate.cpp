#include "prep/tape_gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "prep/output_format.h"

namespace ddv::prep {
namespace {

// An edge's rhythm is settled once the tape has gone on this many cells past it.
constexpr double kSettleCells = 12;
// A stretch shorter than this (input samples) is a burst, even in rhythm: the leader
// alone lasts seconds.
constexpr double kShortestStretch = 0.12 * 44100;
// The time map keeps a point about this often (input samples), and at most so many points.
constexpr double kMapStep = 0.02 * 44100;
constexpr std::size_t kMapPoints = 1 << 16;
// Two stretches less than this far apart (input samples) are one tape with a gap in it.
constexpr double kSameTape = 2 * 44100;
// The first pass finds a stretch's ends to a block of 50 ms: the cell length starts afresh
// this far (seconds) before a stretch, and a ghost is silenced from this far after its
// start, so that a tape ending just before it keeps its last edges. (A ghost before the
// tape ends where the tape begins: it is silenced to its end.)
constexpr double kStretchLead = 0.1;
constexpr double kGhostMargin = 0.1;
// Edges farther than this (seconds) from every stretch of tape are hiss, or a ghost too
// weak to be found: silenced, whatever rhythm they keep for a moment.
constexpr double kTapeMargin = 0.3;

double deviation(double gap, double cell) {
  const double whole = gap - cell;
  const double half = gap - cell / 2;
  return std::min(whole * whole, half * half);
}

}  // namespace

TapeGate::TapeGate(const TapeGateSettings& settings)
    : settings_(settings), rhythm_(settings.nominalCell), mapStep_(kMapStep) {
  for (const TapeStretch& s : settings_.stretches) anyTape_ = anyTape_ || !s.ghost;
}

void TapeGate::push(const std::vector<Transition>& found, double settled,
                    std::vector<OutputChange>& out) {
  for (const Transition& edge : found) {
    const double at = settings_.crossingTiming ? edge.crossing : edge.time;
    const auto& stretches = settings_.stretches;
    while (nextStretch_ < stretches.size() &&
           at >= (stretches[nextStretch_].start - kStretchLead) * kOutputRate) {
      if (!stretches[nextStretch_].ghost) rhythm_.restart(stretches[nextStretch_].cell);
      ++nextStretch_;
    }
    items_.push({edge, at, rhythm_.cell(), 0, 0, 0});
    if (edge.to == 0 || edge.from == 0) rhythm_.pause();
    if (edge.to == 0) continue;
    const CellRhythm::Step step = rhythm_.edge(at);
    const std::size_t end = items_.end();
    for (std::size_t j = end - static_cast<std::size_t>(step.newlyInRhythm); j < end; ++j) {
      if (j <= items_.begin()) continue;
      Item& item = items_[j];
      const Item& before = items_[j - 1];
      item.good = item.at - before.at;
      item.devHalfway = deviation(item.edge.time - before.edge.time, item.cell);
      item.devCrossing = deviation(item.edge.crossing - before.edge.crossing, item.cell);
      findings_.squaresHalfway += item.devHalfway;
      findings_.squaresCrossing += item.devCrossing;
      ++findings_.deviations;
    }
  }
  horizon_ = settled - kSettleCells * rhythm_.cell();
  settledInput_ = settled;
  decide(false, out);
}

void TapeGate::finish(std::vector<OutputChange>& out) {
  horizon_ = std::numeric_limits<double>::infinity();
  decide(true, out);
}

void TapeGate::decide(bool finishing, std::vector<OutputChange>& out) {
  const double window = settings_.window;
  while (decided_ < items_.end()) {
    const std::size_t d = decided_;
    const double t = items_[d].at;
    if (!finishing && horizon_ <= t + window) break;
    if (d < high_) {
      rightSum_ -= items_[d].good;
    } else {
      high_ = d + 1;
      rightSum_ = 0;
    }
    while (high_ < items_.end() && items_[high_].at <= t + window)
      rightSum_ += items_[high_++].good;
    leftSum_ += items_[d].good;
    while (low_ < d && items_[low_].at <= t - window) leftSum_ -= items_[low_++].good;
    const double needed = settings_.coverage * window;
    const bool left = leftSum_ >= needed;
    const bool right = rightSum_ >= needed;
    // An edge of its own rhythm at either end of a stretch; or the tape's last edge, which
    // may be half a cell that has no partner.
    const bool next = d + 1 < items_.end();
    const bool ownRhythm = items_[d].good > 0 || (next && items_[d + 1].good > 0);
    const bool last = next && items_[d + 1].edge.to == 0 && items_[d].edge.to != 0;
    const bool rhythm = (left && right) || (ownRhythm && (left || right)) || (last && left);
    emit(items_[d], rhythm && !inGhost(t) && !outsideTape(t), out);
    ++decided_;
    items_.dropBefore(std::min(low_, decided_ - 1));
  }
}

void TapeGate::emit(const Item& item, bool accept, std::vector<OutputChange>& out) {
  const double u = outputTime(item.at);
  mapFrom_ = item.at;
  mapAt_ = u;
  mapRatio_ = settings_.fixSpeed ? settings_.targetCell / item.cell : 1;
  auto& points = findings_.timeMap.points;
  if (points.empty() || item.at - points.back().first >= mapStep_) {
    points.emplace_back(item.at, u);
    if (points.size() >= kMapPoints) {
      // A long take: every other point goes, so that the map stays the same size.
      std::size_t kept = 0;
      for (std::size_t k = 0; k < points.size(); k += 2) points[kept++] = points[k];
      points.resize(kept);
      mapStep_ *= 2;
    }
  }
  const int to = accept ? item.edge.to : 0;
  if (to != level_) {
    if (level_ == 0) {
      // A stretch begins; its changes wait until it has lasted long enough to be tape.
      stretchStart_ = item.at;
      young_ = true;
      pending_.clear();
    }
    if (to == 0 && young_) {
      pending_.clear();  // too short for tape: a burst that happened to keep the rhythm
      young_ = false;
      countBurst();
    } else {
      if (to == 0) {
        const double length = item.at - stretchStart_;
        findings_.shortestStretch =
            findings_.stretches == 1 ? length : std::min(findings_.shortestStretch, length);
        findings_.totalStretch += length;
        lastEnd_ = item.at;
        findings_.stretchSpans.back().second = item.at;
      }
      (young_ ? pending_ : out).push_back({u, to});
    }
    level_ = to;
  }
  if (young_ && level_ != 0 && item.at - stretchStart_ >= kShortestStretch) {
    young_ = false;
    if (lastEnd_ >= 0 && stretchStart_ - lastEnd_ < kSameTape) ++findings_.gateClosures;
    if (findings_.stretches == 0) {
      findings_.firstSide = pending_.front().to;
      findings_.firstCell = item.cell;  // by now the rhythm has found the tape's speed
    }
    ++findings_.stretches;
    auto& spans = findings_.stretchSpans;
    if (spans.size() < kMostStretches) spans.emplace_back(stretchStart_, item.at);
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  if (accept && !young_ && level_ != 0) {
    if (item.good > 0) findings_.lastCell = item.cell;
    findings_.stretchSpans.back().second = item.at;
    if (item.edge.to != 0) ++findings_.edges;
  }
  if (accept) {
    rejecting_ = false;
  } else if (item.edge.to == 0) {
    rejecting_ = false;  // each opening of the gate is one burst
  } else if (!rejecting_) {
    rejecting_ = true;
    countBurst();
  }
}

bool TapeGate::inGhost(double t) {
  const auto& stretches = settings_.stretches;
  const double seconds = t / kOutputRate;
  while (ghost_ < stretches.size() &&
         (!stretches[ghost_].ghost || stretches[ghost_].end <= seconds)) {
    ++ghost_;
  }
  return ghost_ < stretches.size() && seconds > stretches[ghost_].start + kGhostMargin;
}

bool TapeGate::outsideTape(double t) {
  if (!anyTape_) return false;
  const auto& stretches = settings_.stretches;
  const double seconds = t / kOutputRate;
  while (tape_ < stretches.size() &&
         (stretches[tape_].ghost || stretches[tape_].end + kTapeMargin < seconds)) {
    ++tape_;
  }
  return tape_ == stretches.size() || seconds < stretches[tape_].start - kTapeMargin;
}

void TapeGate::countBurst() {
  ++findings_.rejectedBursts;
  if (findings_.stretches == 0) ++findings_.rejectedBeforeTape;
}

void TapeGate::endMap(double inputEnd) {
  auto& points = findings_.timeMap.points;
  if (points.empty()) points.emplace_back(0.0, outputTime(0.0));
  if (inputEnd > points.back().first) points.emplace_back(inputEnd, outputTime(inputEnd));
}

double TimeMap::inputAt(double outputSample) const {
  if (points.empty()) return outputSample;
  auto after = std::lower_bound(points.begin(), points.end(), outputSample,
                                [](const auto& p, double u) { return p.second < u; });
  if (after == points.begin()) after = points.begin() + (points.size() > 1 ? 1 : 0);
  if (after == points.end()) after = points.end() - 1;
  if (after == points.begin()) return outputSample - after->second + after->first;
  const auto before = after - 1;
  const double span = after->second - before->second;
  const double w = span > 0 ? (outputSample - before->second) / span : 0;
  return before->first + w * (after->first - before->first);
}

double TapeGate::outputTime(double t) const { return mapAt_ + (t - mapFrom_) * mapRatio_; }

double TapeGate::settledOutput() const {
  if (!pending_.empty()) return pending_.front().time;
  const double t = decided_ < items_.end() ? items_[decided_].at : settledInput_;
  return outputTime(std::max(t, mapFrom_));
}

}  // namespace ddv::prep
