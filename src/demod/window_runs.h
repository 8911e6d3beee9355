#pragma once

// The parts of a sample window that the block walk (sampleRun) takes as runs rather than
// sample by sample: the front end's fields as whole numbers, the copies into the window,
// and the peak search. Written for speed; only sample_run.cpp uses them.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "demod/window_timing.h"
#include "run/state.h"

namespace ddv::window_runs {

using namespace window_timing;

// The smallest window counter at which the length trigger fires (THRES + BITLEN < counter).
inline int lengthTrigger(const State& s) {
  const float limit = s.THRES + s.BITLEN;
  if (!(limit < 1e6f)) return INT_MAX;  // never (NaN included)
  if (limit < 1) return 1;
  return static_cast<int>(std::floor(limit)) + 1;
}

// The fields of the front end as local whole numbers.
struct Front {
  int counter;    // ICOUNTER
  int countdown;  // CNTDWN
  int steepest;   // MAXDIFF
  int peak;       // MAXBIT
  bool found;     // F1
  int trigger;    // lengthTrigger
  float thres;    // the THRES and BITLEN that the trigger was worked from
  float bitlen;
};

inline Front load(const State& s) {
  return Front{static_cast<int>(s.ICOUNTER),
               static_cast<int>(s.CNTDWN),
               static_cast<int>(s.MAXDIFF),
               static_cast<int>(s.MAXBIT),
               s.F1 == 1,
               lengthTrigger(s),
               s.THRES,
               s.BITLEN};
}

// The fields again after a match; the trigger is worked again only when THRES or BITLEN
// changed (the volume is measured once, the bit length calibrated at the first data mark).
inline void reload(const State& s, Front& f) {
  f.counter = static_cast<int>(s.ICOUNTER);
  f.countdown = static_cast<int>(s.CNTDWN);
  f.steepest = static_cast<int>(s.MAXDIFF);
  f.peak = static_cast<int>(s.MAXBIT);
  f.found = s.F1 == 1;
  if (s.THRES != f.thres || s.BITLEN != f.bitlen) f = load(s);
}

// Copies exactly `n` bytes, at most a window's length, as two overlapping moves of a fixed
// size (inline), where a library call would cost as much as the copy.
template <std::size_t kMove>
inline void copyTwice(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::memcpy(to, from, kMove);
  std::memcpy(to + n - kMove, from + n - kMove, kMove);
}

[[gnu::always_inline]] inline void copyShort(std::uint8_t* to, const std::uint8_t* from,
                                             std::size_t n) {
  if (n >= 16) {
    if (n <= 32) return copyTwice<16>(to, from, n);
    std::memcpy(to, from, n);
  } else if (n >= 4) {
    if (n >= 8) return copyTwice<8>(to, from, n);
    copyTwice<4>(to, from, n);
  } else {
    for (std::size_t j = 0; j < n; ++j) to[j] = from[j];
  }
}

// A sample's swing, |byte - 128|, looked up: one load.
inline constexpr std::array<std::uint8_t, 256> kSwings = [] {
  std::array<std::uint8_t, 256> swings{};
  for (int b = 0; b < 256; ++b) swings[static_cast<std::size_t>(b)] = b < 128 ? 128 - b : b - 128;
  return swings;
}();

// One sample of the peak search (positions from 24 on, nothing armed): tracks the
// steepest growth of the swing and its peak, and tells whether the growth fell below half
// the steepest (growth < steepest / 2 - 1, exactly), the peak passing: the countdown arms,
// and the peak stays as it was.
[[gnu::always_inline]] inline bool peakPassed(int swing, int growth, int& steepest, int& peak) {
  if (swing + 1 < peak) steepest = growth;
  if (steepest < growth) steepest = growth;
  if (2 * growth + 2 < steepest) return true;
  if (swing > peak) peak = swing;
  return false;
}

// The peak search over `n` samples, none of which fires the length trigger or lies past
// the window's last element: each sample tracked and stored, until the one that arms the
// countdown (included, its countdown step taken). Returns how many samples it took.
inline std::size_t searchPeak(Front& f, int& previousSwing, std::uint8_t* window,
                              const std::uint8_t* bytes, std::size_t n) {
  int steepest = f.steepest;
  int peak = f.peak;
  int swingBefore = previousSwing;
  std::uint8_t* at = window + f.counter;
  std::size_t j = 0;
  while (j < n) {
    const std::uint8_t byte = bytes[j];
    const int swing = kSwings[byte];
    const int growth = swing - swingBefore;
    swingBefore = swing;
    at[j++] = byte;
    if (peakPassed(swing, growth, steepest, peak)) {
      f.countdown = kCountdown - 1;  // less this sample's step
      break;
    }
  }
  f.steepest = steepest;
  f.peak = peak;
  f.counter += static_cast<int>(j);
  previousSwing = swingBefore;
  return j;
}

}  // namespace ddv::window_runs
