#pragma once

#include "driver/state.h"
#include "platform/platform.h"

namespace ddv {

// One sample of the scan: reads byte number I, tracks the swing, fills the sample
// window and hands a complete window to the matcher.
void SMPSTEP(State& s, Platform& io);

}  // namespace ddv
