#pragma once
// Frames record copies in a stream of soft bits, as the tape format lays them out: a data
// mark (eight 1 bits after at least eight 0 bits), then the 64 data bytes and the check
// byte, whatever their values (the layout is described at the top of the record framer,
// src/tape/framing.cpp). The hunt for marks never pauses: a mark found inside a copy being
// framed starts a copy of its own, so that a count's mark (two bytes, then the gap and the
// first copy's mark) or a false mark never hides the next copy. Every copy framed is given
// out, passing or not; the caller judges. The receiver frames its own tentative bits with
// it to find the copies that train its filter; the benchmark and the tests frame its output.

#include <array>
#include <cstdint>

#include "receiver/receiver.h"
#include "receiver/soft_record.h"

namespace ddv::receiver {

struct FramedCopy {
  std::int64_t markAt = 0;  // where the data mark's first cell starts (its `at`)
  CopyLlrs llrs{};          // the bits after the mark
};

class CopyFramer {
 public:
  // The next bit; true when it completes a copy, which copy() then holds.
  bool add(const SoftBit& bit);
  // A break in the bits (the clock lost its lock): the hunt starts again.
  void reset();
  const FramedCopy& copy() const { return done_; }

 private:
  static constexpr int kOpen = 4;  // copies framed at once, at most
  struct Open {
    FramedCopy copy;
    int bits = 0;
  };
  int zeros_ = 0, ones_ = 0;
  std::int64_t onesFrom_ = 0;  // where the current run of 1 bits began
  std::array<Open, kOpen> open_{};
  int openCount_ = 0;  // open_[0 .. openCount_ - 1], oldest first
  FramedCopy done_;
};

}  // namespace ddv::receiver
