#pragma once
// Writing the FIAD file of a scan: its header, the file itself, and the line that says what
// the file lacks. The save step that asks for the name is the converter's
// (driver/save_step.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fiad/fiad_format.h"
#include "platform/program_end.h"
#include "run/state.h"

namespace ddv {

// Puts the FIAD header for `records` records under `name` into WAV slots 1..128 and
// returns the sector count.
int buildFiadHeader(State& s, const std::string& name, float records);

// Writes the FIAD file. Returns nothing when it is saved, else why not; an interrupt ends
// the run unsaved. The name of the recording itself (by the file it is, also through a
// link) and that of any other recording are refused, so that a slip of the keyboard
// cannot put the FIAD file in place of a tape's only recording.
std::optional<std::string> writeFiadFile(const std::string& recording, const std::string& name,
                                         std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> data);

// The records the file holds: all of them, or those read before the recording ended.
int recordsToSave(const State& s);

// The FIAD file of the records a scan took (recordsToSave) under `name`, byte for byte as
// the save step writes it.
std::vector<std::uint8_t> fiadFileOf(const State& s, const std::string& name);

// How a save of `saved` records under `name` ended: clean (status 0, nothing to say), or
// with the line that says what the file lacks; incomplete or kept against both checks, it
// is status 3.
ProgramEnd saveEnd(const State& s, const std::string& name, int saved);

// The account of the records that were not read from their first copy, for the line
// after the screen: empty when every record was read cleanly.
std::string damageReport(const State& s);

}  // namespace ddv
