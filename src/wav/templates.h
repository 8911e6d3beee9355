#pragma once

#include "driver/state.h"
#include "platform/platform.h"

namespace ddv {

// Loads the four bit templates, each from the current folder or else from the data
// folder of the installed program. Ends the program when a template is too long.
void GTDAT(State& s, Platform& io);

}  // namespace ddv
