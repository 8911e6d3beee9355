#include "prep/tape_finder.h"

#include <algorithm>
#include <cmath>

namespace ddv::prep {
namespace {

constexpr double kBlockSeconds = 0.05;
// A block is in rhythm when this much of it is; a stretch bears this many blocks out of
// rhythm in a row (dropouts, bursts of noise) before it ends.
constexpr double kCoverage = 0.5;
constexpr std::size_t kLapseBlocks = 10;
// Stretches nearer than this (seconds) touch: a dip of the level inside one tape.
constexpr double kTouching = 0.5;

double decibels(double level) { return level > 0 ? 20 * std::log10(level) : -240; }

}  // namespace

TapeFinder::TapeFinder(double rate) : rate_(rate), blockLength_(kBlockSeconds * rate) {
  block_.end = blockLength_;
}

void TapeFinder::rhythm(double inRhythm, int runCells, double cell) {
  block_.inRhythm += inRhythm;
  block_.longestRun = std::max(block_.longestRun, runCells);
  if (inRhythm > 0 && runCells >= kTapeRunCells / 4) {
    block_.cellSum += cell;
    ++block_.cells;
  }
}

void TapeFinder::peak(double time, double level) {
  while (time >= block_.end) closeBlock();
  block_.peakSum += level;
  ++block_.peaks;
}

void TapeFinder::closeBlock() {
  const Block b = block_;
  block_ = Block{};
  block_.start = b.end;
  block_.end = b.end + blockLength_;
  const bool inRhythm = b.inRhythm >= kCoverage * blockLength_;
  if (!open_) {
    if (!inRhythm) {
      hiss(b);
      return;
    }
    open_ = true;
    current_ = Open{};
    current_.s.start = b.start / rate_;
  }
  if (!inRhythm) {
    lapsed_.push_back(b);
    lapsed_.back().lapse = true;
    lapsed_.back().db = lastDb_;
    if (lapsed_.size() > kLapseBlocks) {
      close();
      for (const Block& l : lapsed_) hiss(l);
      lapsed_.clear();
    }
    return;
  }
  for (const Block& l : lapsed_) take(l);
  lapsed_.clear();
  Block in = b;
  in.db = lastDb_ = decibels(b.level());
  take(in);
}

// A block of the open stretch: it waits among the recent ones, where a step of the
// level between the older and the newer half splits the stretch. A lapse (silence, a
// dropout) is no step: it counts at the level before it, and not in the stretch's level.
void TapeFinder::take(const Block& b) {
  recent_.push_back(b);
  if (recent_.size() < 2 * kStepBlocks) return;
  double older = 0, newer = 0;
  for (std::size_t k = 0; k < kStepBlocks; ++k) {
    older += recent_[k].db / kStepBlocks;
    newer += recent_[k + kStepBlocks].db / kStepBlocks;
  }
  const double edge = recent_[kStepBlocks].db - recent_[kStepBlocks - 1].db;
  const bool step = std::fabs(newer - older) >= kStepDb && std::fabs(edge) >= kStepDb &&
                    (newer > older) == (edge > 0);
  if (step) {
    for (std::size_t k = 0; k < kStepBlocks; ++k) commit(recent_[k]);
    recent_.erase(recent_.begin(), recent_.begin() + kStepBlocks);
    const std::vector<Block> after = recent_;
    recent_.clear();
    close();
    open_ = true;
    current_ = Open{};
    current_.s.start = after.front().start / rate_;
    recent_ = after;
    return;
  }
  commit(recent_.front());
  recent_.erase(recent_.begin());
}

void TapeFinder::commit(const Block& b) {
  Open& o = current_;
  o.s.end = b.end / rate_;
  o.s.rhythmSeconds += b.inRhythm / rate_;
  if (!b.lapse) {
    o.peakSum += b.peakSum;
    o.peaks += b.peaks;
  }
  o.cellSum += b.cellSum;
  o.cells += b.cells;
  o.longestRun = std::max(o.longestRun, b.longestRun);
  o.blockLevels += b.level();
  ++o.blocks;
}

void TapeFinder::close() {
  for (const Block& b : recent_) commit(b);
  recent_.clear();
  open_ = false;
  Open& o = current_;
  if (o.longestRun < kTapeRunCells || o.cells == 0 || found_.size() >= kMaxStretches) {
    hissSum_ += o.blockLevels;  // no tape: what it held counts as hiss
    hissCount_ += o.blocks;
    return;
  }
  o.s.level = o.peaks > 0 ? o.peakSum / double(o.peaks) : 0;
  o.s.cell = o.cellSum / double(o.cells);
  o.s.hissBefore = hissCount_ > 0 ? hissSum_ / double(hissCount_) : 0;
  if (!found_.empty()) found_.back().hissAfter = o.s.hissBefore;
  hissSum_ = 0;
  hissCount_ = 0;
  found_.push_back(o.s);
}

void TapeFinder::hiss(const Block& b) {
  hissSum_ += b.level();
  ++hissCount_;
}

std::vector<TapeStretch> TapeFinder::finish(double time) {
  while (time >= block_.end) closeBlock();
  closeBlock();
  if (open_) {
    for (const Block& l : lapsed_) hiss(l);
    lapsed_.clear();
    close();
  }
  if (!found_.empty()) found_.back().hissAfter = hissCount_ > 0 ? hissSum_ / double(hissCount_) : 0;
  // Print-through: weaker by the step than tape within reach on one side, no longer than
  // the reach, and no tape as strong as that touching it on the other side.
  const double ratio = std::pow(10.0, kStepDb / 20);
  const auto stronger = [&](const TapeStretch& s, const TapeStretch& other, double gap) {
    return gap <= kGhostReach && other.level >= ratio * s.level;
  };
  for (std::size_t k = 0; k < found_.size(); ++k) {
    TapeStretch& s = found_[k];
    if (s.end - s.start > kGhostReach) continue;
    const TapeStretch* before = k > 0 ? &found_[k - 1] : nullptr;
    const TapeStretch* after = k + 1 < found_.size() ? &found_[k + 1] : nullptr;
    const double gapBefore = before ? s.start - before->end : 1e9;
    const double gapAfter = after ? after->start - s.end : 1e9;
    const bool strongBefore = before && stronger(s, *before, gapBefore);
    const bool strongAfter = after && stronger(s, *after, gapAfter);
    const bool dipBefore = strongBefore && gapBefore < kTouching;
    const bool dipAfter = strongAfter && gapAfter < kTouching;
    s.ghost = (strongBefore && !dipAfter) || (strongAfter && !dipBefore);
  }
  return found_;
}

}  // namespace ddv::prep
