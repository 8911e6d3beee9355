#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "demod/bits.h"
#include "demod/volume.h"
#include "run/engine_host.h"
#include "run/state.h"

namespace ddv {

// Matches a complete sample window: volume bookkeeping, status phrase, phase choice and
// one of the three scorers, which decide the bit.
template <EngineHost Host>
void COMPARE(State& s, Host& host);

// Scorers against the positive templates, the negative ones, or all four when the
// phase is undetermined (which may decide no bit at all).
template <EngineHost Host>
void CHECKPOS(State& s, Host& host);
template <EngineHost Host>
void CHECKNEG(State& s, Host& host);
template <EngineHost Host>
void CHECKBOTH(State& s, Host& host);

namespace matching {

// Sum of absolute differences over window positions 1..n. Whole numbers far below 2^24,
// so integer arithmetic gives exactly what float sums would.
[[gnu::always_inline]] inline int distance(const Bytes<64>& window, const Bytes<64>& bitTemplate,
                                           int n) {
  int sum = 0;
  if (n == 32) {  // the usual case, as one fixed-length loop the compiler vectorises
    for (int k = 1; k <= 32; ++k) sum += std::abs(window[k] - bitTemplate[k]);
    return sum;
  }
  for (int k = 1; k <= n; ++k) sum += std::abs(window[k] - bitTemplate[k]);
  return sum;
}

// Cuts the window back to its first 32 positions and returns how many are compared.
inline int comparedPositions(State& s) {
  if (s.ICOUNTER > 32) s.ICOUNTER = 32;
  s.K = s.ICOUNTER + 1;  // K: one past the last compared position
  return static_cast<int>(s.ICOUNTER);
}

// The phase reference for the next window: the window's sample two before N.
inline void takePhaseReference(State& s, int n) {
  s.LASTBIT = s.BITZ[static_cast<std::size_t>(n >= 2 ? n - 2 : 0)];
}

// The window just scored, `length` samples long as it was matched, and the bit it decides,
// for a host that watches windows.
MatchedWindow matchedWindow(const State& s, int length, bool one);

// Scores the window against the two templates of one phase (the positive ones when
// `positive`) and decides: a 1 bit when the 1 template is strictly nearer, else (ties
// included) a 0 bit. The phase and the bit are taken as data, not branched on: they follow
// the recording from one window to the next.
template <EngineHost Host>
void scoreKnownPhase(State& s, Host& host, bool positive) {
  // Picked by index from tables of the fields, which compilers keep free of branches.
  static constexpr Bytes<64> State::*kOnes[2] = {&State::B1N, &State::B1P};
  static constexpr Bytes<64> State::*kZeros[2] = {&State::B0N, &State::B0P};
  static constexpr float State::*kOneScores[2] = {&State::N1, &State::P1};
  static constexpr float State::*kZeroScores[2] = {&State::N0, &State::P0};
  const Bytes<64>& one = s.*kOnes[positive];
  const Bytes<64>& zero = s.*kZeros[positive];
  float& scoreOne = s.*kOneScores[positive];
  float& scoreZero = s.*kZeroScores[positive];
  const float length = s.ICOUNTER - 1;
  const int n = comparedPositions(s);
  scoreOne = static_cast<float>(distance(s.BITZ, one, n));
  scoreZero = static_cast<float>(distance(s.BITZ, zero, n));
  s.POL = static_cast<float>(2 * static_cast<int>(positive) - 1);  // 1 or -1, as data
  s.CHKBTH = 0;
  takePhaseReference(s, n);
  if (host.watchesWindows())
    host.windowMatched(matchedWindow(s, static_cast<int>(length), scoreZero > scoreOne));
  takeBit(s, host, scoreZero > scoreOne);
}

}  // namespace matching

template <EngineHost Host>
void COMPARE(State& s, Host& host) {
  if (s.MAXTALLY < 1500) {
    s.MAXTALLY += 1;
    if (s.MAXTALLY > 500) s.MAXAABS += s.MAXBIT;
  }
  if (s.MAXTALLY == 1500) VOLUME(s, host);

  // While hunting, the phrase is set to the locating one.
  if (s.F3 == 0 && s.phrase != Phrase::Locating) setPhrase(s, Phrase::Locating);
  host.phraseShown(s);

  s.CNTDWN = 0;
  s.MAXDIFF = 0;
  s.MAXBIT = 0;
  s.P1 = 0;
  s.N1 = 0;
  s.P0 = 0;
  s.N0 = 0;

  // CHECKPOS when the third sample lies above the phase reference, CHECKNEG below it.
  const float third = s.BITZ[3];
  const bool above = third > s.LASTBIT;
  const bool below = third < s.LASTBIT;
  if (std::fabs(s.LASTBIT - s.BITZ[5]) < 2 || s.CHKBTH > 200 || !(above || below)) {
    CHECKBOTH(s, host);
  } else {
    matching::scoreKnownPhase(s, host, above);
  }
}

template <EngineHost Host>
void CHECKPOS(State& s, Host& host) {
  matching::scoreKnownPhase(s, host, true);
}

template <EngineHost Host>
void CHECKNEG(State& s, Host& host) {
  matching::scoreKnownPhase(s, host, false);
}

template <EngineHost Host>
void CHECKBOTH(State& s, Host& host) {
  using namespace matching;
  s.CHKBTH += 1;
  const float length = s.ICOUNTER - 1;
  const int n = comparedPositions(s);
  s.P1 = static_cast<float>(distance(s.BITZ, s.B1P, n));
  s.P0 = static_cast<float>(distance(s.BITZ, s.B0P, n));
  s.N1 = static_cast<float>(distance(s.BITZ, s.B1N, n));
  s.N0 = static_cast<float>(distance(s.BITZ, s.B0N, n));
  s.POL = 0;
  takePhaseReference(s, n);
  const auto decide = [&](bool one) {
    if (host.watchesWindows()) host.windowMatched(matchedWindow(s, static_cast<int>(length), one));
    if (one) {
      BITISON(s, host);
    } else {
      BITISOFF(s, host);
    }
  };
  if (s.P0 > s.P1 && s.N0 > s.P1) {
    decide(true);
  } else if (s.P1 > s.P0 && s.N1 > s.P0) {
    decide(false);
  } else if (s.N0 > s.N1 && s.P0 > s.N1) {
    decide(true);
  } else if (s.N1 > s.N0 && s.P1 > s.N0) {
    decide(false);
  }
  // Equal best scores for 0 and 1: no bit; the window stays open and goes on filling.
}

}  // namespace ddv
