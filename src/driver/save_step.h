#pragma once

#include "run/state.h"
#include "screen/converter_host.h"

namespace ddv {

// The save step: asks for the output name and writes the FIAD file (fiad/fiad_writer.h).
// Never returns.
[[noreturn]] void SAVEFIAD(State& s, ConverterHost& host);

}  // namespace ddv
