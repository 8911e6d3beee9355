#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fiad/fiad_format.h"
#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// The save step: asks for the output name and writes the FIAD file. Never returns.
[[noreturn]] void SAVEFIAD(State& s, Platform& io);

// Puts the FIAD header for `records` records under `name` into WAV slots 1..128 and
// returns the sector count.
int buildFiadHeader(State& s, const std::string& name, float records);

// The account of the records that were not read from their first copy, for the line
// after the screen: empty when every record was read cleanly.
std::string damageReport(const State& s);

}  // namespace ddv
