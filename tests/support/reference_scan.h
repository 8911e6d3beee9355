#pragma once

#include "run/state.h"
#include "screen/converter_host.h"

// The scan as it was first written, kept as the reference that the program's own scan is
// compared with, decision by decision (lean_scan_test.cpp): one sample at a time through
// the byte reader, every field of the sample front end written at every sample, every
// status line printed when it is shown.
namespace ddv::test {

// One sample: byte number I read, the swing tracked, the window filled and handed to the
// matcher when it is complete.
void referenceSampleStep(State& s, ConverterHost& host);

// The sample loop over byte numbers 45 to 44 + DATASIZE: the progress step and the plot
// with the view on, the save step once the last record is dealt with.
void referenceScan(State& s, ConverterHost& host);

}  // namespace ddv::test
