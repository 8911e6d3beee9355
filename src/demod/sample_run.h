#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// SMPSTEP over a run of samples: `count` bytes of the recording, the first with byte number
// `first`, as if I were set to each byte number in turn and SMPSTEP run, with the same
// decisions, the same fields and the same screen. It stops early, after the sample, when a
// matched window ended the tape file (CURRREC > RECS), so that the save step comes at the
// same byte number; it returns how many samples it took.
//
// Written for speed, as the scan's inner loop: the front end's fields live in local
// variables and go back to the state before every match and at the run's end (the only
// places where anything reads them during the scan); the window positions that need no
// peak search (1 to 23) and the countdown's samples are taken as runs; the whole numbers
// that the float fields hold here are worked in integers, which give the same results.
//
// With `kView` every sample is also plotted (GFXBIT), in the same order as the scan
// plots it: after its step, so that a bit's cell-boundary mark stands before the sample
// that decided it.
template <bool kView>
std::size_t sampleRun(State& s, Platform& io, const std::uint8_t* bytes, std::size_t count,
                      std::int64_t first);

}  // namespace ddv
