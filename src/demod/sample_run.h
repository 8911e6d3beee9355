#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "demod/front_end.h"
#include "demod/matcher.h"
#include "demod/window_runs.h"
#include "run/engine_host.h"
#include "run/state.h"

namespace ddv {

// SMPSTEP over a run of samples: `count` bytes of the recording, the first with byte number
// `first`, as if I were set to each byte number in turn and SMPSTEP run, with the same
// decisions, the same fields and the same screen. It stops early, after the sample, when a
// matched window ended the tape file (CURRREC > RECS), so that the save step comes at the
// same byte number; it returns how many samples it took.
//
// Written for speed, as the scan's inner loop: the front end's fields live in local
// variables and go back to the state before every match and at the run's end (the only
// places where anything reads them during the scan); the window positions that need no
// peak search (1 to 23) and the countdown's samples are taken as runs; the whole numbers
// that the float fields hold here are worked in integers, which give the same results.
//
// With `kView` every sample is also shown on the waveform (the host's samplesShown), in
// the same order as the scan shows it: after its step, so that a bit's cell-boundary mark
// stands before the sample that decided it.
template <bool kView, EngineHost Host>
std::size_t sampleRun(State& s, Host& host, const std::uint8_t* bytes, std::size_t count,
                      std::int64_t first);

namespace sample_runs {

using namespace window_runs;

inline bool isWhole(float v, float low, float high) {
  return v >= low && v <= high && v == std::floor(v);
}

// Whether the state holds what the integer walk assumes: small whole numbers, a byte in
// SMP. Anything else (only a state set up by hand) goes sample by sample.
inline bool fitsIntegers(const State& s) {
  return isWhole(s.ICOUNTER, 1, 1000) && isWhole(s.CNTDWN, 0, kCountdown) &&
         isWhole(s.MAXDIFF, -1000, 1000) && isWhole(s.MAXBIT, -1000, 1000) &&
         isWhole(s.SMP, 0, 255) &&
         (s.F1 == 1 || (s.F1 == 0 && s.ICOUNTER <= kLastPlainPosition && s.CNTDWN == 0)) &&
         !(s.CURRREC > s.RECS);
}

// The fields that SMPSTEP writes for the sample `bytes[k]`, back in the state; those that
// follow from PA and SMP wait (settleSampleFields). F1 is written where the latch closes.
[[gnu::always_inline]] inline void store(State& s, Front f, const std::uint8_t* bytes,
                                         std::size_t k, float before, std::int64_t first) {
  s.I = first + static_cast<std::int64_t>(k);
  s.PA = k == 0 ? before : bytes[k - 1];
  s.SMP = bytes[k];
  s.sampleFieldsWait = true;
  s.ICOUNTER = static_cast<float>(f.counter);
  s.CNTDWN = static_cast<float>(f.countdown);
  s.MAXDIFF = static_cast<float>(f.steepest);
  s.MAXBIT = static_cast<float>(f.peak);
}

// The same at the run's end, where the state is left whole.
inline void storeAll(State& s, Front f, const std::uint8_t* bytes, std::size_t k, float before,
                     std::int64_t first) {
  store(s, f, bytes, k, before, first);
  settleSampleFields(s);
}

// Shows samples `from` to `to` (not included) of the run on the waveform, each as the scan
// shows it.
template <EngineHost Host>
void plot(State& s, Host& host, const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  host.samplesShown(s, bytes + from, to - from);
}

template <bool kView, EngineHost Host>
std::size_t sampleBySample(State& s, Host& host, std::size_t count, std::int64_t first) {
  for (std::size_t k = 0; k < count; ++k) {
    s.I = first + static_cast<std::int64_t>(k);
    SMPSTEP(s, host);
    if constexpr (kView) host.sampleShown(s);
    if (s.CURRREC > s.RECS) return k + 1;
  }
  return count;
}

}  // namespace sample_runs

template <bool kView, EngineHost Host>
std::size_t sampleRun(State& s, Host& host, const std::uint8_t* bytes, std::size_t count,
                      std::int64_t first) {
  using namespace sample_runs;
  if (count == 0) return 0;
  if (!fitsIntegers(s)) return sampleBySample<kView>(s, host, count, first);
  const float before = s.SMP;
  Front f = load(s);
  int previousSwing = kSwings[static_cast<std::uint8_t>(before)];
  std::uint8_t* window = s.BITZ.data();
  std::size_t k = 0;
  std::size_t plotted = 0;  // samples of the run plotted so far (with the view)

  // Before the first loud sample nothing but the latch: find it.
  if (!f.found) {
    while (k < count && !closesLatch(bytes[k])) ++k;
    if (k == count) {
      storeAll(s, f, bytes, count - 1, before, first);
      if constexpr (kView) plot(s, host, bytes, 0, count);
      return count;
    }
    if (k > 0) previousSwing = kSwings[bytes[k - 1]];
    f.found = true;
    s.F1 = 1;
  }

  while (k < count) {
    // A window's samples in the order they come: the runs below, each taken when it applies,
    // then one sample as SMPSTEP takes it (the one that matches, or one that no run covers).
    // The usual window, from its start with the block holding all of it and the length
    // trigger beyond position 24: its first 23 samples copied, the peak search, and the
    // four samples of the countdown copied, without the checks that the runs below make.
    if (f.counter == 1 && f.countdown == 0 && f.trigger > kLastPlainPosition + 1 &&
        count - k > kWindowEnd + 8) {
      const std::uint8_t* at = bytes + k;
      copyTwice<16>(window + 1, at, kLastPlainPosition);
      f.counter = kLastPlainPosition + 1;
      previousSwing = kSwings[at[kLastPlainPosition - 1]];
      const int room = std::min(f.trigger - 1, kWindowEnd + 1) - f.counter;
      k += kLastPlainPosition + searchPeak(f, previousSwing, window, at + kLastPlainPosition,
                                           static_cast<std::size_t>(room));
      if (f.countdown == kCountdown - 1 && f.trigger - 1 - f.counter >= 4 &&
          f.counter + 3 <= kWindowEnd) {
        std::memcpy(window + f.counter, bytes + k, 4);
        f.counter += 4;
        f.countdown = 1;
        k += 4;
        previousSwing = kSwings[bytes[k - 1]];
      }
    }
    // Positions up to 23 with nothing armed and no length trigger due: one copy.
    if (f.counter <= kLastPlainPosition && f.countdown == 0) {
      const int room = std::min(kLastPlainPosition + 1, f.trigger - 1) - f.counter;
      if (room > 0) {
        const std::size_t n = std::min(static_cast<std::size_t>(room), count - k);
        copyShort(window + f.counter, bytes + k, n);
        f.counter += static_cast<int>(n);
        k += n;
        previousSwing = kSwings[bytes[k - 1]];
        if (k == count) break;
      }
    }
    // The peak search, up to the sample that arms the countdown: a run of its own while no
    // sample of it can fire the length trigger or fall past the window's last element.
    if (f.counter > kLastPlainPosition && f.countdown == 0) {
      const int room = std::min(f.trigger - 1, kWindowEnd + 1) - f.counter;
      if (room > 0) {
        const std::size_t n = std::min(static_cast<std::size_t>(room), count - k);
        k += searchPeak(f, previousSwing, window, bytes + k, n);
        if (k == count) break;
      }
    }
    // An armed countdown with more than one step to go: those samples are only stored.
    if (f.countdown > 1) {
      const int room = std::min(f.countdown - 1, f.trigger - 1 - f.counter);
      if (room > 0) {
        const std::size_t n = std::min(static_cast<std::size_t>(room), count - k);
        const int kept = std::clamp(kWindowEnd + 1 - f.counter, 0, static_cast<int>(n));
        copyShort(window + f.counter, bytes + k, static_cast<std::size_t>(kept));
        f.counter += static_cast<int>(n);
        f.countdown -= static_cast<int>(n);
        k += n;
        previousSwing = kSwings[bytes[k - 1]];
        if (k == count) break;
      }
    }

    // One sample as SMPSTEP takes it.
    const std::uint8_t byte = bytes[k];
    const int swing = kSwings[byte];
    const int growth = swing - previousSwing;
    previousSwing = swing;
    if (f.counter > kLastPlainPosition && f.countdown == 0 &&
        peakPassed(swing, growth, f.steepest, f.peak)) {
      f.countdown = kCountdown;
    }
    if (f.counter <= kWindowEnd) window[f.counter] = byte;
    f.counter += 1;
    const bool match = f.counter >= f.trigger || f.countdown == 1;
    if (!match) {
      if (f.countdown > 0) f.countdown -= 1;
      ++k;
      continue;
    }
    store(s, f, bytes, k, before, first);
    if constexpr (kView) {
      plot(s, host, bytes, plotted, k);
      plotted = k;
    }
    COMPARE(s, host);  // a run that it ends, it ends at a question, which settles the fields
    ++k;
    // The end of the records, or (on a side) a gap that opened the latch again: the next
    // run begins there.
    if (s.CURRREC > s.RECS || s.F1 != 1) {
      settleSampleFields(s);
      if constexpr (kView) plot(s, host, bytes, plotted, k);
      return k;
    }
    reload(s, f);
  }
  storeAll(s, f, bytes, count - 1, before, first);
  if constexpr (kView) plot(s, host, bytes, plotted, count);
  return count;
}

}  // namespace ddv
