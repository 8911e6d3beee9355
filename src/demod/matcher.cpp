#include "demod/matcher.h"

#include <cmath>
#include <cstdlib>

#include "demod/bits.h"
#include "demod/volume.h"

namespace ddv {
namespace {

// Sum of absolute differences over window positions 1..n. Whole numbers far below 2^24,
// so integer arithmetic gives exactly what float sums would.
int distance(const Bytes<64>& window, const Bytes<64>& bitTemplate, int n) {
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
  s.K = s.ICOUNTER + 1;
  return static_cast<int>(s.ICOUNTER);
}

// The phase reference for the next window: the window's sample two before N.
void takePhaseReference(State& s, int n) {
  s.LASTBIT = s.BITZ[static_cast<std::size_t>(n >= 2 ? n - 2 : 0)];
}

// Scores the window against the two templates of one phase and decides: a 1 bit when
// the 1 template is strictly nearer, else (ties included) a 0 bit.
void scoreKnownPhase(State& s, Platform& io, const Bytes<64>& one, const Bytes<64>& zero,
                     float& scoreOne, float& scoreZero, float phase) {
  const int n = comparedPositions(s);
  scoreOne = static_cast<float>(distance(s.BITZ, one, n));
  scoreZero = static_cast<float>(distance(s.BITZ, zero, n));
  s.POL = phase;
  s.CHKBTH = 0;
  takePhaseReference(s, n);
  if (scoreZero > scoreOne) {
    BITISON(s, io);
  } else {
    BITISOFF(s, io);
  }
}

}  // namespace

void COMPARE(State& s, Platform& io) {
  if (s.MAXTALLY < 1500) {
    s.MAXTALLY += 1;
    if (s.MAXTALLY > 500) s.MAXAABS += s.MAXBIT;
  }
  if (s.MAXTALLY == 1500) VOLUME(s, io);

  static constexpr std::string_view kLocating = "Locating Data mark   ";
  // Compared at a fixed length, which the compiler does inline.
  if (s.F3 == 0 && (s.STAT.size() != kLocating.size() ||
                    __builtin_memcmp(s.STAT.data(), kLocating.data(), kLocating.size()) != 0)) {
    s.STAT = kLocating;
  }
  s.lines.showPhrase(io.console, s.STAT);

  s.CNTDWN = 0;
  s.MAXDIFF = 0;
  s.MAXBIT = 0;
  s.P1 = 0;
  s.N1 = 0;
  s.P0 = 0;
  s.N0 = 0;

  const float third = s.BITZ[3];
  if (std::fabs(s.LASTBIT - s.BITZ[5]) < 2 || s.CHKBTH > 200) {
    CHECKBOTH(s, io);
  } else if (third > s.LASTBIT) {
    CHECKPOS(s, io);
  } else if (third < s.LASTBIT) {
    CHECKNEG(s, io);
  } else {
    CHECKBOTH(s, io);
  }
}

void CHECKPOS(State& s, Platform& io) { scoreKnownPhase(s, io, s.B1P, s.B0P, s.P1, s.P0, 1); }

void CHECKNEG(State& s, Platform& io) { scoreKnownPhase(s, io, s.B1N, s.B0N, s.N1, s.N0, -1); }

void CHECKBOTH(State& s, Platform& io) {
  s.CHKBTH += 1;
  const int n = comparedPositions(s);
  s.P1 = static_cast<float>(distance(s.BITZ, s.B1P, n));
  s.P0 = static_cast<float>(distance(s.BITZ, s.B0P, n));
  s.N1 = static_cast<float>(distance(s.BITZ, s.B1N, n));
  s.N0 = static_cast<float>(distance(s.BITZ, s.B0N, n));
  s.POL = 0;
  takePhaseReference(s, n);
  if (s.P0 > s.P1 && s.N0 > s.P1) {
    BITISON(s, io);
  } else if (s.P1 > s.P0 && s.N1 > s.P0) {
    BITISOFF(s, io);
  } else if (s.N0 > s.N1 && s.P0 > s.N1) {
    BITISON(s, io);
  } else if (s.N1 > s.N0 && s.P1 > s.N0) {
    BITISOFF(s, io);
  }
  // Equal best scores for 0 and 1: no bit; the window stays open and goes on filling.
}

}  // namespace ddv
