#pragma once

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// The status screen set-up before the scan: graphics mode when the view is on, the
// version and file lines, the plot frame and the pen at the waveform's start.
void setupStatusScreen(State& s, Platform& io);

// The size line of a header just read (readFileHead), at the cursor: the data size in
// decimal and hexadecimal, then its four digit pairs in print zones.
void printSizeLine(const State& s, Console& con);

// The start values of the waveform view and the progress bar (whose width comes from
// DATASIZE).
void preparePlot(State& s);

}  // namespace ddv
