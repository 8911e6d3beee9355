#pragma once

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// Loads the four bit templates, each from the current folder or else from the data
// folder of the installed program; one found in neither reads as empty (all zeros) and
// is named in the state's notices. Ends the program when a template is too long.
void GTDAT(State& s, Platform& io);

}  // namespace ddv
