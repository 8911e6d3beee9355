#pragma once
// The conversion runner: the one way the converter runs, with its dialogue and its status
// screen, for the program, the tests of the dialogue, the fuzz target and the benchmark.
// (A tool that reads a recording without a person: reading/reading.h.)
//
//   auto state = std::make_unique<State>();        // large: keep it off the stack
//   ConverterHost host(display, dataFolder, &observer);  // observer may be left out
//   const ProgramEnd end = runConversion(*state, host);
//   // end.status is the exit status, end.message the line for standard error
//
// A run goes: start values, the four templates, the dialogue, the recording's header, the
// status screen, the sample loop (which saves once the last record is dealt with) and the
// save step. The engine's host is the converter's (screen/converter_host.h). Every way it
// ends is a ProgramEnd, caught in one place (endOf); an unforeseen exception becomes the
// error stop. A run touches nothing outside its State and host but the files it is told to
// open and the interrupt flag, so runs may go on in parallel threads, each with its own
// State and host (and names that do not depend on the current folder).
//
// The sample loop is one function (scanSamples) over the engine's loops (demod/scan.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "demod/scan.h"
#include "driver/save_step.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "run/state.h"
#include "screen/converter_host.h"
#include "screen/questions.h"
#include "wav/header.h"
#include "wav/templates.h"

namespace ddv {

// Runs one conversion to its end on the converter's host (its services, the screen and
// the dialogue) and returns how it ended. The host's observer, if given, is told the record
// events and the answers. The recording is closed and the display finished on every path.
[[nodiscard]] ProgramEnd runConversion(State& s, ConverterHost& host);

// The scan's beginning once the recording is open, for every scan of the converter (its
// own, a watched one, the exactness guard's): the status screen, the start values of the
// scan and of the view, and the status line it starts from.
void beginScan(State& s, ConverterHost& host);

// A watch that never stops the scan: the conversion's own.
struct EverySample {
  constexpr bool operator()(const State&) const { return true; }
};

// The sample loop over byte numbers 45 to 44 + DATASIZE, the bound fixed before it starts.
// After every sample `watch(s)` may stop it (false); then, once the last record is dealt
// with, the save step ends the run. Returns false when the watch stopped it, true when it
// reached the bound (I is then one past it). Instantiated with and without the view, so
// that the scan without it tests nothing of the view per sample; without a watch it walks
// the recording a block at a time (scanRuns).
template <bool kView, typename Watch = EverySample>
bool scanSamples(State& s, ConverterHost& host, Watch&& watch = {}) {
  host.lines.attach(host.io.console);
  const std::int64_t last = kHeaderBytes + static_cast<std::int64_t>(s.DATASIZE);
  if constexpr (std::is_same_v<std::decay_t<Watch>, EverySample>) {
    if (scanRuns<kView>(s, host, last)) SAVEFIAD(s, host);
  } else {
    for (std::int64_t i = kFirstSampleByte; i <= last; ++i) {
      scanStep<kView>(s, host, i);
      if (!watch(static_cast<const State&>(s))) return false;
      if (s.CURRREC > s.RECS) {
        s.savedAt = i + 1;
        SAVEFIAD(s, host);
      }
    }
  }
  s.I = last + 1;
  host.io.console.settle();
  return true;
}

}  // namespace ddv
