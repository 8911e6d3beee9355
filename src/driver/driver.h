#pragma once

#include "driver/state.h"
#include "platform/platform.h"

namespace ddv {

// Runs one conversion from start to end: templates, dialogue, header, status screen,
// the scan and the save step. Never returns normally: every path ends the program.
[[noreturn]] void runConversion(State& s, Platform& io);

// The start values of the scan: the decoder's fields, the plot and the progress step
// (whose width comes from DATASIZE).
void prepareScan(State& s);

// The recording's name as the dialogue takes it: ".wav" is appended unless the name's
// last four characters are exactly ".wav".
std::string recordingName(std::string answer);

// Whether the answer to the waveform question turns the view on.
bool wantsWaveform(const std::string& answer);

}  // namespace ddv
