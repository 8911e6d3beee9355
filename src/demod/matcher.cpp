/*
 * Packs a scored window for the host, read from the state before the bit is taken.
 */
#include "demod/matcher.h"

namespace ddv::matching {

MatchedWindow matchedWindow(const State& s, int length, bool one) {
  MatchedWindow w;
  w.length = length;
  w.samples = std::span(s.BITZ).subspan(1, static_cast<std::size_t>(std::min(length, 64)));
  // comparedPositions has already cut ICOUNTER to at most 32.
  w.compared = std::span(s.BITZ).subspan(1, static_cast<std::size_t>(s.ICOUNTER));
  w.phase = static_cast<int>(s.POL);
  w.p0 = s.P0;
  w.p1 = s.P1;
  w.n0 = s.N0;
  w.n1 = s.N1;
  w.one = one;
  w.end = s.I;
  return w;
}

}  // namespace ddv::matching
