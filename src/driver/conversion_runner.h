#pragma once
// The conversion runner: the one way every program runs a conversion (the converter, the
// tests, the fuzz target, the benchmark, prep's measurements, the template loopback and
// training, rescue, capture).
//
//   auto state = std::make_unique<State>();        // large: keep it off the stack
//   Platform io(display, dataFolder);
//   const ProgramEnd end = runConversion(*state, io, &observer);  // observer may be null
//   // end.status is the exit status, end.message the line for standard error
//
// A run goes: start values, the four templates, the dialogue, the recording's header, the
// status screen, the sample loop (which saves once the last record is dealt with) and the
// save step. Every way it ends is a ProgramEnd, caught in one place (endOf); an unforeseen
// exception becomes the error stop. A run touches nothing outside its State and Platform
// but the files it is told to open and the interrupt flag, so runs may go on in parallel
// threads, each with its own State and Platform (and names that do not depend on the
// current folder). A run without a person: driver/headless_conversion.h.
//
// The sample loop is one function (scanSamples) over one step (scanStep); a tool that
// studies the demodulator runs the same loop through runScan, watching every sample.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "demod/front_end.h"
#include "driver/status_screen.h"
#include "fiad/fiad_writer.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "run/record_events.h"
#include "run/state.h"
#include "run/waveform_view.h"
#include "wav/header.h"
#include "wav/templates.h"

namespace ddv {

// Runs one conversion to its end and returns how it ended. `observer`, if given, is told
// the record events. The recording is closed and the display finished on every path.
[[nodiscard]] ProgramEnd runConversion(State& s, Platform& io, RecordObserver* observer = nullptr);

// The start values before the templates and the dialogue.
void startValues(State& s);

// The start values of the scan: the decoder's fields, the plot and the progress step
// (whose width comes from DATASIZE).
void prepareScan(State& s);

// The scan's beginning once the recording is open, for every scan (the conversion's, a
// watched one, the exactness guard's): the status screen, the start values of the scan
// and the status line it starts from.
void beginScan(State& s, Platform& io);

// The one place where a run's end is caught: runs `body` and returns nothing when it
// returned, else how the program ended (a ProgramEnd as thrown; any other exception as the
// error stop naming it).
std::optional<ProgramEnd> endOf(const std::function<void()>& body);

// One sample of the scan: byte number `byteNumber`, with or without the waveform view.
template <bool kView>
inline void scanStep(State& s, Platform& io, std::int64_t byteNumber) {
  s.I = byteNumber;
  if ((byteNumber & 4095) == 0) io.poll();
  if constexpr (kView) progressStep(s, io);
  SMPSTEP(s, io);
  if constexpr (kView) GFXBIT(s, io);
}

// The sample loop without a watch, the conversion's own: the same as scanStep for every
// byte number from `first` to `last` followed by the end-of-records test, but walking the
// recording a block at a time (sample_run.h). Looking on after a save (State::lookingOn)
// it returns at the next file's count instead of saving.
template <bool kView>
void scanRuns(State& s, Platform& io, std::int64_t last, std::int64_t first = kFirstSampleByte);

// A watch that never stops the scan: the conversion's own.
struct EverySample {
  constexpr bool operator()(const State&) const { return true; }
};

// The sample loop over byte numbers 45 to 44 + DATASIZE, the bound fixed before it starts.
// After every sample `watch(s)` may stop it (false); then, once the last record is dealt
// with, the save step ends the run. Returns false when the watch stopped it, true when it
// reached the bound (I is then one past it). Instantiated with and without the view, so
// that the scan without it tests nothing of the view per sample.
template <bool kView, typename Watch = EverySample>
bool scanSamples(State& s, Platform& io, Watch&& watch = {}) {
  s.lines.attach(io.console);
  const std::int64_t last = kHeaderBytes + static_cast<std::int64_t>(s.DATASIZE);
  if constexpr (std::is_same_v<std::decay_t<Watch>, EverySample>) {
    scanRuns<kView>(s, io, last);
    s.I = last + 1;
    io.console.settle();
    return true;
  }
  for (std::int64_t i = kFirstSampleByte; i <= last; ++i) {
    scanStep<kView>(s, io, i);
    if (!watch(static_cast<const State&>(s))) return false;
    if (s.CURRREC > s.RECS) {
      s.savedAt = i + 1;
      SAVEFIAD(s, io);
    }
  }
  s.I = last + 1;
  io.console.settle();
  return true;
}

// The scan alone, without the dialogue and the status screen, for tools that study the
// demodulator (template training): start values, the templates, the recording `recording`
// and its header, the scan start values, then the sample loop without the view, calling
// `watch` after every sample. Returns nothing when the loop ended (bound or watch), else
// how the program would have ended (a question it could not answer, the save step).
template <typename Watch>
std::optional<ProgramEnd> runScan(State& s, Platform& io, const std::string& recording,
                                  Watch&& watch);

// Opens the recording under `name` (from io.recordingSource when one is set, else the
// file) and reads its header at the cursor: the size line, and what the header says of
// the samples; a placeholder data size (0, 0xFFFFFFFF) becomes the samples the file holds.
void openRecording(State& s, Platform& io, const std::string& name);

template <typename Watch>
std::optional<ProgramEnd> runScan(State& s, Platform& io, const std::string& recording,
                                  Watch&& watch) {
  std::optional<ProgramEnd> end = endOf([&] {
    startValues(s);
    GTDAT(s, io);
    openRecording(s, io, recording);
    beginScan(s, io);
    scanSamples<false>(s, io, watch);
  });
  io.input.close();
  return end;
}

}  // namespace ddv
