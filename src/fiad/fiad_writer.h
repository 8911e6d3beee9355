#pragma once

#include "driver/state.h"
#include "platform/platform.h"

namespace ddv {

// The save step: asks for the output name and writes the FIAD file. Never returns.
[[noreturn]] void SAVEFIAD(State& s, Platform& io);

}  // namespace ddv
