#pragma once
// The scan's loops over the recording: one sample at a time (scanStep, for a caller that
// looks at the state after every sample) and a block at a time (scanRuns, the scan's own).
// Both make the same decisions, tell the host the same, and poll it at the same byte
// numbers.

#include <algorithm>
#include <cstdint>
#include <span>

#include "demod/front_end.h"
#include "demod/sample_run.h"
#include "formats/recording_format.h"
#include "run/engine_host.h"
#include "run/state.h"

namespace ddv {

// The start values of a run, before the templates and the recording: the byte numbers'
// base, the window's threshold, the template set, no waveform view.
void startValues(State& s);

// The decoder's start values for a scan (the waveform view's are the screen's).
void prepareScan(State& s);

// One sample of the scan: byte number `byteNumber`, with or without the waveform view.
template <bool kView, EngineHost Host>
inline void scanStep(State& s, Host& host, std::int64_t byteNumber) {
  s.I = byteNumber;
  if ((byteNumber & 4095) == 0) host.poll();
  if constexpr (kView) host.progressStep(s);
  SMPSTEP(s, host);
  if constexpr (kView) host.sampleShown(s);
}

// The same as scanStep for every byte number from `first` to `last` followed by the
// end-of-records test, but walking the recording a block at a time (sample_run.h). Returns
// true when a tape file's records are dealt with (CURRREC > RECS; savedAt is then the byte
// number after the sample that ended them), false at the end (I is then the last sample).
// A function of its own, called once a scan: inlined into its caller it would share that
// frame's registers, which the inner loops need.
template <bool kView, EngineHost Host>
[[gnu::noinline]] bool scanRuns(State& s, Host& host, std::int64_t last,
                                std::int64_t first = kFirstSampleByte) {
  const auto base = static_cast<std::int64_t>(s.BASVER);
  std::int64_t i = first;
  while (i <= last) {
    s.I = i;
    if ((i & 4095) == 0) host.poll();
    if constexpr (kView) host.progressStep(s);
    // Up to the next poll, the next progress step, the end of the block or of the scan.
    std::int64_t end = std::min(last + 1, (i | 4095) + 1);
    if (kView && s.C > i && s.C < end) end = s.C;
    std::size_t taken = 0;
    if (i - base < 0 || static_cast<float>(base) != s.BASVER) {
      SMPSTEP(s, host);
      if constexpr (kView) host.sampleShown(s);
      taken = 1;
    } else {
      const std::span<const std::uint8_t> bytes =
          host.input().bytesFrom(static_cast<std::uint64_t>(i - base));
      taken = sampleRun<kView>(s, host, bytes.data(),
                               std::min(bytes.size(), static_cast<std::size_t>(end - i)), i);
    }
    i += static_cast<std::int64_t>(taken);
    if (s.CURRREC > s.RECS) {
      s.savedAt = i;
      return true;
    }
  }
  return false;
}

}  // namespace ddv
