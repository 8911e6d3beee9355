#pragma once

#include <cmath>
#include <string_view>

#include "run/engine_host.h"
#include "run/state.h"
#include "tape/byte_assembly.h"
#include "tape/framing.h"

namespace ddv {

// A decided 1 bit: gathers it, recognises the data mark while hunting, calibrates the
// bit length at the first data mark, tells the host and starts the next window.
template <EngineHost Host>
void BITISON(State& s, Host& host);

// A decided 0 bit: ends a run of 1 bits while hunting (and feeds the calibration before
// the first data mark), or gathers it into the byte being read.
template <EngineHost Host>
void BITISOFF(State& s, Host& host);

// BITISON when `one`, else BITISOFF. While a record is read the two differ only in the
// character gathered, so the bit is taken as data there: a decision that follows the
// recording's bits cannot be foreseen by the processor, and a branch on it costs more
// than the rest of the bit.
template <EngineHost Host>
void takeBit(State& s, Host& host, bool one);

namespace bit_decisions {

inline constexpr std::string_view kDataMark = "11111111";

// Read as a side: a run of quiet windows is a gap between files, and the demodulator waits
// for the signal again as at the start.
void quietOnSide(State& s);

template <EngineHost Host>
void finishBit(State& s, Host& host, bool one) {
  // With no bits gathered, the next bit may be the first of a data mark: the record
  // events place the copy's start there.
  if (s.BITX.empty()) s.events.nextBitAfter(s.I);
  host.bitDecided(s, one);
  if (s.wholeSide) quietOnSide(s);
  s.ICOUNTER = 1;
}

// A bit of the record being read: gathered, and the byte assembled at its eighth.
template <EngineHost Host>
void gatherBit(State& s, Host& host, char bit) {
  s.BITX += bit;
  if (s.BITX.size() == 8) ADDBYT(s, host);
}

}  // namespace bit_decisions

template <EngineHost Host>
void takeBit(State& s, Host& host, bool one) {
  using namespace bit_decisions;
  if (s.F3 != 1) {
    if (one) {
      BITISON(s, host);
    } else {
      BITISOFF(s, host);
    }
    return;
  }
  gatherBit(s, host, one ? '1' : '0');
  finishBit(s, host, one);
}

template <EngineHost Host>
void BITISON(State& s, Host& host) {
  using namespace bit_decisions;
  if (s.F3 == 1) {
    gatherBit(s, host, '1');
  } else {
    if (s.BITX.empty()) s.zerosBeforeMark = s.zerosInRow;
    s.zerosInRow = 0;
    s.BITX += '1';
  }
  if (s.F3 == 0 && s.BITX.size() == kDataMark.size() && s.BITX == kDataMark) {
    s.F3 = 1;
    setPhrase(s, Phrase::Reading);
    if (s.wholeSide) markOnSide(s);
    ADDBYT(s, host);
    if (s.F2 == 0) {
      s.BITLEN = std::nearbyint(s.BITTAL / s.NXTBIT);  // halves go to the even neighbour
      s.F2 = 1;
    }
  }
  finishBit(s, host, true);
}

template <EngineHost Host>
void BITISOFF(State& s, Host& host) {
  using namespace bit_decisions;
  if (s.F3 == 0) {
    s.BITX.clear();
    s.zerosInRow += 1;
    if (s.F2 == 0) {
      s.BITTAL += s.ICOUNTER;
      s.NXTBIT += 1;
    }
  }
  if (s.F3 == 1) gatherBit(s, host, '0');
  finishBit(s, host, false);
}

}  // namespace ddv
