#include "demod/bits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Read as a side: windows this quiet in a row are a gap between files (digital silence,
// or what prep silenced). The demodulator waits for the signal again as at the start, so
// that the next leader's windows begin at a cell's start: after a long gap they can
// otherwise fall half a cell off, and a leader of 0 bits reads as 1 bits.
constexpr int kQuietSwing = 16;
constexpr int kQuietWindows = 24;

void quietOnSide(State& s) {
  int peak = 0;
  for (std::size_t k = 1; k <= 32; ++k) peak = std::max(peak, std::abs(s.BITZ[k] - 128));
  if (peak >= kQuietSwing) {
    s.quietWindows = 0;
    return;
  }
  if (++s.quietWindows < kQuietWindows) return;
  s.quietWindows = 0;
  s.F1 = 0;
  s.F3 = 0;
  s.BITX.clear();
  s.RECPLAC = 0;
  s.CNTDWN = 0;
  s.MAXBIT = 0;
  s.MAXDIFF = 0;
  s.POL = 1;
  s.CHKBTH = 0;
  s.zerosInRow = 0;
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
  if (s.wholeSide) quietOnSide(s);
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
    setPhrase(s, screen::Phrase::Reading);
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
