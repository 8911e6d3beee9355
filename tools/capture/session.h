#pragma once

#include "capture/options.h"
#include "platform/program_end.h"

namespace ddv::capture {

inline constexpr const char* kProgram = "deduvidiro-capture";

// Records one take as the options say, from opening the device to the last line: the
// live screen on standard error, the keys on standard input. Returns how the program
// ends: its status and the line for standard error.
ProgramEnd recordTake(const Options& options);

// The capture devices' names, one a line on standard output.
ProgramEnd listDevices();

}  // namespace ddv::capture
