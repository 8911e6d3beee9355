#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

inline constexpr std::size_t kFiadHeaderSize = 128;
inline constexpr std::size_t kSectorSize = 256;

// The save step: asks for the output name and writes the FIAD file. Never returns.
[[noreturn]] void SAVEFIAD(State& s, Platform& io);

// Builds the 128-byte header for `records` 64-byte records under `name` into WAV slots
// 1..128 and returns the sector count.
int buildFiadHeader(State& s, const std::string& name, float records);

// The account of the records that were not read from their first copy, for the line
// after the screen: empty when every record was read cleanly.
std::string damageReport(const State& s);

}  // namespace ddv
