#pragma once

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// A decided 1 bit: gathers it, recognises the data mark while hunting, calibrates the
// bit length at the first data mark, shows the bit line and starts the next window.
void BITISON(State& s, Platform& io);

// A decided 0 bit: ends a run of 1 bits while hunting (and feeds the calibration before
// the first data mark), or gathers it into the byte being read.
void BITISOFF(State& s, Platform& io);

// BITISON when `one`, else BITISOFF. While a record is read the two differ only in the
// character gathered, so the bit is taken as data there: a decision that follows the
// recording's bits cannot be foreseen by the processor, and a branch on it costs more
// than the rest of the bit.
void takeBit(State& s, Platform& io, bool one);

}  // namespace ddv
