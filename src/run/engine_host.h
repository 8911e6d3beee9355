#pragma once
// The engine and its host. The engine (the demodulator, src/demod, with the byte assembly
// and the record framer, src/tape) works on the State alone; everything it shows or asks
// goes to the program that runs it, its host, which alone knows whether there is a screen,
// a person, or neither:
//
//   the input        input()             the recording's bytes, read by byte number
//   every 4096 samples poll()            an interrupt, a display due for a refresh
//   every window     phraseShown(s)      STAT, as the status line shows it at every window
//   once             volumeMeasured(s)   the volume factor (MAXAABS), templates rescaled
//   a window scored  windowMatched(w)    its samples and scores, when watchesWindows()
//   every bit        bitDecided(s, one)  after the framer took it; the state is whole
//   every byte       byteAssembled(s, d) its two hexadecimal digits, then STAT2
//   a byte framed    byteFramed(s)       past the count: RECS and CURRREC as it is framed
//   count, copies    countRead, copyRead the record events (record_events.h); the second
//                                        copy of a record already taken only while
//                                        listening()
//   a question       recordCount(s)      the two count copies differ: the count to go on with
//                    keepBothBad(s)      both copies of a record failed: go on with the
//                                        second's bytes (true) or end the run
//   the view         progressStep(s), sampleShown(s), samplesShown(s, bytes, n): the
//                                        waveform's points, with the view on only
//
// The routines are templates over the host, so that every call of the engine's to its host
// is a direct call, inlined where it is small: the converter's screen, which shows every
// bit, costs what printing inside the engine did, and a host that listens to nothing costs
// nothing (a call with an empty body is no call). A host may end the run from any call by
// throwing a ProgramEnd (platform/program_end.h).

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/input_file.h"
#include "run/record_events.h"
#include "run/state.h"

namespace ddv {

// A window the matcher decided a bit from, as it was matched.
struct MatchedWindow {
  int length = 0;                          // its samples, as it was matched
  std::span<const std::uint8_t> samples;   // those stored, from position 1 (at most 64)
  std::span<const std::uint8_t> compared;  // positions 1..N as the scorer compared them
  int phase = 0;                           // POL: 1, -1, or 0 when all four were compared
  float p0 = 0, p1 = 0, n0 = 0, n1 = 0;    // its scores (those of a phase not compared: 0)
  bool one = false;                        // the bit decided
  std::int64_t end = 0;                    // the byte number of its last sample
};

// How clearly the window just matched decided `one`: its distances to the templates of the
// phase it was scored in (to the nearer of each bit's two when it was scored in both), as
// DecidedBit::clarity.
inline float bitClarity(const State& s, bool one) {
  const float zero = s.POL > 0 ? s.P0 : s.POL < 0 ? s.N0 : std::min(s.P0, s.N0);
  const float oneBit = s.POL > 0 ? s.P1 : s.POL < 0 ? s.N1 : std::min(s.P1, s.N1);
  const float taken = one ? oneBit : zero;
  const float other = one ? zero : oneBit;
  const float sum = taken + other;
  return sum > 0 ? std::max(0.0f, (other - taken) / sum) : 0.0f;
}

// Follows the demodulator's decisions, for tests and tools (template training): a host
// tells it what the engine tells the host. Every method has an empty default.
class BitWatcher {
 public:
  virtual ~BitWatcher() = default;
  // A window decided a bit: told as the scorer decides, before the bit goes on to the
  // framer (which may end the run with a question).
  virtual void matched(const MatchedWindow&) {}
  // The same bit once the framer has taken it; the state is whole (its waiting fields
  // settled).
  virtual void decided(const State&, bool) {}
  // The volume was measured: the factor the templates were rescaled by.
  virtual void volumeMeasured(float) {}
};

template <typename Host>
concept EngineHost = requires(Host& host, State& s, const State& cs, bool one,
                              std::string_view digits, const MatchedWindow& window,
                              const CountRead& count, const CopyRead& copy,
                              const std::uint8_t* bytes, std::size_t n) {
  { host.input() } -> std::same_as<InputFile&>;
  host.poll();
  host.phraseShown(cs);
  host.volumeMeasured(cs);
  { host.watchesWindows() } -> std::convertible_to<bool>;
  host.windowMatched(window);
  host.bitDecided(s, one);
  host.byteAssembled(cs, digits);
  host.byteFramed(cs);
  { host.listening() } -> std::convertible_to<bool>;
  host.countRead(count);
  host.copyRead(copy);
  { host.recordCount(s) } -> std::convertible_to<float>;
  { host.keepBothBad(s) } -> std::convertible_to<bool>;
  host.progressStep(s);
  host.sampleShown(s);
  host.samplesShown(s, bytes, n);
};

}  // namespace ddv
