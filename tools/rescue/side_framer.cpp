#include "rescue/side_framer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ddv::rescue {
namespace {

// A window is at most 37 samples long; bits further apart than this had no signal between
// them (a gap the demodulator waited through): what follows is no continuation.
constexpr std::int64_t kBrokenSamples = 80;

// Marks being filled at once: hardly ever more than two (a false mark inside a copy). A
// long run of noise cannot make more pile up than this.
constexpr std::size_t kMostOpen = 16;
// A soft bit this unclear (its ratio within this of 0: wrong more than once in 13) that
// reads 1 inside a run of zeros is taken for the error it most likely is, up to two in a row.
constexpr float kWeakLlr = 2.5f;
constexpr int kBridgedOnes = 2;

}  // namespace

std::uint8_t clarityByte(float clarity) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(clarity, 0.0f, 1.0f) * 255));
}

void SideFramer::breakStream() {
  for (Open& o : open_) found_(o.mark);
  open_.clear();
  zeros_ = 0;
  ones_ = 0;
  weakOnes_ = 0;
}

void SideFramer::flushDone() {
  // Marks are told in the order they began: the oldest open mark is always the first done.
  while (!open_.empty() && open_.front().mark.bytes == kMarkBytes) {
    found_(open_.front().mark);
    open_.erase(open_.begin());
  }
}

void SideFramer::bit(const DecidedBit& bit) {
  const bool soft = bit.soft();
  if (lastEnd_ >= 0 && bit.end - lastEnd_ > kBrokenSamples) breakStream();
  const std::int64_t windowStart = bit.start;
  lastEnd_ = bit.end;

  for (Open& o : open_) {
    if (o.mark.bytes == kMarkBytes) continue;
    if (soft) o.mark.llrs.push_back(packLlr(bit.llr));
    o.byte = (o.byte << 1) | (bit.one ? 1u : 0u);
    o.leastClear = std::min(o.leastClear, bit.clarity);
    if (++o.bits < 8) continue;
    const auto place = static_cast<std::size_t>(o.mark.bytes);
    o.mark.value[place] = static_cast<std::uint8_t>(o.byte);
    o.mark.clarity[place] = clarityByte(o.leastClear);
    o.mark.end = bit.end;
    if (++o.mark.bytes == 2) o.mark.countEnd = bit.end;
    o.bits = 0;
    o.byte = 0;
    o.leastClear = 1;
  }
  flushDone();

  if (!bit.one) {
    // A soft reading's run of zeros (a leader, a gap) goes on across one or two weak 1 bits:
    // in deep noise they are the errors a long run holds.
    const bool bridged = ones_ > 0 && ones_ <= kBridgedOnes && weakOnes_ == ones_;
    zeros_ = bridged ? zeros_ + ones_ + 1 : ones_ > 0 ? 1 : zeros_ + 1;
    ones_ = 0;
    weakOnes_ = 0;
    return;
  }
  if (soft && std::fabs(bit.llr) < kWeakLlr) ++weakOnes_;
  if (ones_ == 0) markStart_ = windowStart;
  if (++ones_ != 8 || open_.size() == kMostOpen) return;
  Open o;
  o.mark.start = markStart_;
  o.mark.end = bit.end;
  o.mark.zerosBefore = static_cast<int>(std::min<std::int64_t>(zeros_, 1 << 30));
  if (soft) o.mark.llrs.reserve(8 * kMarkBytes);
  open_.push_back(std::move(o));
}

void SideFramer::finish() { breakStream(); }

std::vector<FramedMark> frameBits(const std::vector<DecidedBit>& bits) {
  std::vector<FramedMark> marks;
  SideFramer framer([&](const FramedMark& m) { marks.push_back(m); });
  for (const DecidedBit& b : bits) framer.bit(b);
  framer.finish();
  return marks;
}

CopySeen copySeen(const FramedMark& mark, const Span& where, double countEnd) {
  CopySeen seen;
  const auto data = static_cast<std::size_t>(std::clamp(mark.bytes, 0, kRecordBytes));
  std::copy_n(mark.value.begin(), data, seen.bytes.begin());
  seen.bytesRead = mark.bytes;
  seen.checkRead = mark.value[kRecordBytes];
  seen.checkComputed = checkByteOf(seen.bytes);
  seen.clarity = mark.clarity;
  seen.llrs = mark.llrs;
  seen.zerosBefore = mark.zerosBefore;
  seen.where = where;
  seen.countEnd = mark.countEnd > 0 ? countEnd : where.startSample;
  return seen;
}

}  // namespace ddv::rescue
