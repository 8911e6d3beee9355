#pragma once

#include "driver/state.h"
#include "platform/platform.h"

namespace ddv {

// A decided 1 bit: gathers it, recognises the data mark while hunting, calibrates the
// bit length at the first data mark, shows the bit line and starts the next window.
void BITISON(State& s, Platform& io);

// A decided 0 bit: ends a run of 1 bits while hunting (and feeds the calibration before
// the first data mark), or gathers it into the byte being read.
void BITISOFF(State& s, Platform& io);

}  // namespace ddv
