/*
 * Gives each bit to the copies already open, then to the hunt for the next mark, so the bit that
 * completes a mark is not stored in the copy it opens. Open copies overlap and fill independently.
 */
#include "receiver/copy_framer.h"

#include <algorithm>

namespace ddv::receiver {

namespace {
constexpr int kMarkBits = 8;
}

bool CopyFramer::add(const SoftBit& bit) {
  bool completed = false;
  for (int i = 0; i < openCount_; ++i) {
    Open& o = open_[static_cast<std::size_t>(i)];
    o.copy.llrs[static_cast<std::size_t>(o.bits)] = bit.llr;
    if (++o.bits == kCopyBits) {
      // The oldest is the only one that can be complete: copies open at distinct bits.
      done_ = o.copy;
      completed = true;
    }
  }
  if (completed) {
    std::move(open_.begin() + 1, open_.begin() + openCount_, open_.begin());
    --openCount_;
  }
  // The hunt.
  if (!(bit.llr > 0)) {
    // Only zeros in a row count: eight zeros, three ones, then a zero leave the count at 1.
    if (ones_ > 0) zeros_ = 0;
    ones_ = 0;
    ++zeros_;
    return completed;
  }
  // A one after too few zeros cannot begin a mark, so the hunt starts over.
  if (zeros_ < kMarkBits) {
    zeros_ = 0;
    return completed;
  }
  if (ones_++ == 0) onesFrom_ = bit.at;
  if (ones_ == kMarkBits) {
    if (openCount_ == kOpen) {  // the oldest gives way
      std::move(open_.begin() + 1, open_.end(), open_.begin());
      --openCount_;
    }
    Open& o = open_[static_cast<std::size_t>(openCount_++)];
    o.bits = 0;
    o.copy.markAt = onesFrom_;
    zeros_ = ones_ = 0;
  }
  return completed;
}

void CopyFramer::reset() {
  zeros_ = ones_ = 0;
  openCount_ = 0;
}

}  // namespace ddv::receiver
