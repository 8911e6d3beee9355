#include "demod/matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "demod/bits.h"
#include "demod/volume.h"
#include "run/screen_map.h"

namespace ddv {
namespace {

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
int comparedPositions(State& s) {
  if (s.ICOUNTER > 32) s.ICOUNTER = 32;
  s.K = s.ICOUNTER + 1;  // K: one past the last compared position
  return static_cast<int>(s.ICOUNTER);
}

// The phase reference for the next window: the window's sample two before N.
void takePhaseReference(State& s, int n) {
  s.LASTBIT = s.BITZ[static_cast<std::size_t>(n >= 2 ? n - 2 : 0)];
}

// Tells the watcher of the window just scored, `length` samples long as it was matched,
// and the bit it decides.
void tellMatched(const State& s, int length, bool one) {
  MatchedWindow w;
  w.length = length;
  w.samples = std::span(s.BITZ).subspan(1, static_cast<std::size_t>(std::min(length, 64)));
  w.compared = std::span(s.BITZ).subspan(1, static_cast<std::size_t>(s.ICOUNTER));
  w.phase = static_cast<int>(s.POL);
  w.p0 = s.P0;
  w.p1 = s.P1;
  w.n0 = s.N0;
  w.n1 = s.N1;
  w.one = one;
  w.end = s.I;
  s.bitWatcher->matched(w);
}

// Scores the window against the two templates of one phase (the positive ones when
// `positive`) and decides: a 1 bit when the 1 template is strictly nearer, else (ties
// included) a 0 bit. The phase and the bit are taken as data, not branched on: they follow
// the recording from one window to the next.
void scoreKnownPhase(State& s, Platform& io, bool positive) {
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
  if (s.bitWatcher != nullptr) tellMatched(s, static_cast<int>(length), scoreZero > scoreOne);
  takeBit(s, io, scoreZero > scoreOne);
}

}  // namespace

void COMPARE(State& s, Platform& io) {
  if (s.MAXTALLY < 1500) {
    s.MAXTALLY += 1;
    if (s.MAXTALLY > 500) s.MAXAABS += s.MAXBIT;
  }
  if (s.MAXTALLY == 1500) VOLUME(s, io);

  // While hunting, the phrase is set to the locating one.
  if (s.F3 == 0 && s.phrase != screen::Phrase::Locating) setPhrase(s, screen::Phrase::Locating);
  s.lines.showPhrase(io.console, s.phrase);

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
    CHECKBOTH(s, io);
  } else {
    scoreKnownPhase(s, io, above);
  }
}

void CHECKPOS(State& s, Platform& io) { scoreKnownPhase(s, io, true); }

void CHECKNEG(State& s, Platform& io) { scoreKnownPhase(s, io, false); }

void CHECKBOTH(State& s, Platform& io) {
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
    if (s.bitWatcher != nullptr) tellMatched(s, static_cast<int>(length), one);
    if (one) {
      BITISON(s, io);
    } else {
      BITISOFF(s, io);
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
