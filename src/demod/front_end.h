#pragma once

#include <cmath>

#include "demod/matcher.h"
#include "demod/window_timing.h"
#include "run/engine_host.h"
#include "run/state.h"

namespace ddv {

// One sample of the scan: reads byte number I, tracks the swing, fills the sample
// window and hands a complete window to the matcher.
//
// It runs once per sample of the recording. Written for speed: it allocates nothing, makes
// no system call (the byte reader serves from its block), and works on local copies,
// because every byte store (window, transfer buffer) could alias the float fields and
// would force the compiler to reload them.
template <EngineHost Host>
inline void SMPSTEP(State& s, Host& host) {
  const float previous = s.SMP;
  const std::int64_t offset = s.I - static_cast<std::int64_t>(s.BASVER);
  const std::uint8_t byte =
      offset < 0 ? 0 : host.input().byteAt(static_cast<std::uint64_t>(offset));
  if (s.VARSTRINGS.size() == 1) {
    s.VARSTRINGS[0] = static_cast<char>(byte);
  } else {
    s.VARSTRINGS.assign(1, static_cast<char>(byte));
  }
  const float sample = byte;
  const float swing = std::fabs(sample - 128);
  const float growth = swing - std::fabs(previous - 128);
  s.PA = previous;
  s.SMP = sample;
  s.AABS = swing;
  s.PAABS = growth;
  if (window_timing::closesLatch(byte)) s.F1 = 1;

  // Peak search: past the plain positions, arm the countdown once the swing's growth
  // falls below half its steepest growth, that is as the swing peak passes. Only the
  // arming rule changes the two conditions, so they are tested once and the last rule
  // is skipped in the sample that armed the countdown.
  // (The countdown is one of 0..kCountdown, so "> 0" tells idle from armed in one
  // comparison.)
  float counter = s.ICOUNTER;
  if (counter > window_timing::kLastPlainPosition && !(s.CNTDWN > 0)) {
    float steepest = s.MAXDIFF;
    const float peak = s.MAXBIT;
    if (swing + 1 < peak) steepest = growth;
    if (steepest < growth) steepest = growth;
    s.MAXDIFF = steepest;
    if (growth < steepest / 2 - 1) {
      s.CNTDWN = window_timing::kCountdown;
    } else if (swing > peak) {
      s.MAXBIT = swing;
    }
  }

  if (s.F1 == 1) {
    // A window that grows past its last element simply stops storing.
    const int position = static_cast<int>(counter);
    counter += 1;
    s.ICOUNTER = counter;
    const bool full = s.THRES + s.BITLEN < counter;
    if (position <= window_timing::kWindowEnd) s.BITZ[static_cast<std::size_t>(position)] = byte;
    if (full) COMPARE(s, host);
  }
  // The countdown trigger; the countdown is idle (0) for most samples.
  float countdown = s.CNTDWN;
  if (countdown > 0) {
    if (countdown == 1) {
      COMPARE(s, host);
      countdown = s.CNTDWN;
    }
    if (countdown > 0) s.CNTDWN = countdown - 1;
  }
}

}  // namespace ddv
