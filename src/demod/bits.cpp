#include "demod/bits.h"

#include <cmath>
#include <string_view>

#include "demod/front_end.h"
#include "run/screen_map.h"
#include "run/waveform_view.h"
#include "tape/byte_assembly.h"
#include "tape/framing.h"

namespace ddv {
namespace {

constexpr std::string_view kDataMark = "11111111";

void showBitLine(State& s, Platform& io, bool one) {
  s.lines.showBit(io.console, one, s.POL, s.I, s.CHKBTH);
}

void finishBit(State& s, Platform& io, bool one) {
  if (s.bitWatcher != nullptr) {
    settleSampleFields(s);
    s.bitWatcher->decided(s, one);
  }
  // With no bits gathered, the next bit may be the first of a data mark: the record
  // events place the copy's start there.
  if (s.BITX.empty()) s.events.nextBitAfter(s.I);
  showBitLine(s, io, one);
  if (s.GFX == 1) markCellBoundary(s, io);
  s.ICOUNTER = 1;
}

// A bit of the record being read: gathered, and the byte assembled at its eighth.
void gatherBit(State& s, Platform& io, char bit) {
  s.BITX += bit;
  if (s.BITX.size() == 8) ADDBYT(s, io);
}

}  // namespace

void takeBit(State& s, Platform& io, bool one) {
  if (s.F3 != 1) {
    if (one) {
      BITISON(s, io);
    } else {
      BITISOFF(s, io);
    }
    return;
  }
  gatherBit(s, io, one ? '1' : '0');
  finishBit(s, io, one);
}

void BITISON(State& s, Platform& io) {
  if (s.F3 == 1) {
    gatherBit(s, io, '1');
  } else {
    if (s.BITX.empty()) s.zerosBeforeMark = s.zerosInRow;
    s.zerosInRow = 0;
    s.BITX += '1';
  }
  if (s.F3 == 0 && s.BITX.size() == kDataMark.size() && s.BITX == kDataMark) {
    s.F3 = 1;
    s.STAT = screen::kReadingPhrase;
    if (s.wholeSide) markOnSide(s);
    ADDBYT(s, io);
    if (s.F2 == 0) {
      s.BITLEN = std::nearbyint(s.BITTAL / s.NXTBIT);  // halves go to the even neighbour
      s.F2 = 1;
    }
  }
  finishBit(s, io, true);
}

void BITISOFF(State& s, Platform& io) {
  if (s.F3 == 0) {
    s.BITX.clear();
    s.zerosInRow += 1;
    if (s.F2 == 0) {
      s.BITTAL += s.ICOUNTER;
      s.NXTBIT += 1;
    }
  }
  if (s.F3 == 1) gatherBit(s, io, '0');
  finishBit(s, io, false);
}

}  // namespace ddv
