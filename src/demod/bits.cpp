#include "demod/bits.h"

#include <cmath>

#include "driver/screen_map.h"
#include "driver/status_screen.h"
#include "platform/number_form.h"
#include "tape/byte_assembly.h"

namespace ddv {
namespace {

constexpr const char* kDataMark = "11111111";

// The bit line is printed for every bit, so it is put together in one buffer and
// printed at once.
void showBitLine(State& s, Platform& io, bool one) {
  char line[96];
  char number[kNumberFormMax];
  std::size_t length = 0;
  auto append = [&](std::string_view text) {
    text.copy(line + length, text.size());
    length += text.size();
  };
  append(one ? "Bit: 1  Phase:" : "Bit: 0  Phase:");
  append(numberForm(s.POL, number));
  append(" WAV Pos:");
  append(numberForm(s.I, number));
  if (!one) {
    append(" Unknown Phase:");
    append(numberForm(s.CHKBTH, number));
  }
  Console& con = io.console;
  screen::place(con, screen::kBitLine);
  con.print(std::string_view(line, length));
  con.endLine();
}

void finishBit(State& s, Platform& io, bool one) {
  // With no bits gathered, the next bit may be the first of a data mark: the record
  // events place the copy's start there.
  if (s.BITX.empty()) s.events.nextBitAfter(s.I);
  showBitLine(s, io, one);
  if (s.GFX == 1) markCellBoundary(s, io);
  s.ICOUNTER = 1;
}

}  // namespace

void BITISON(State& s, Platform& io) {
  s.BITX += '1';
  if (s.F3 == 1 && s.BITX.size() == 8) ADDBYT(s, io);
  if (s.F3 == 0 && s.BITX == kDataMark) {
    s.F3 = 1;
    s.STAT = "Reading Record      ";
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
    if (s.F2 == 0) {
      s.BITTAL += s.ICOUNTER;
      s.NXTBIT += 1;
    }
  }
  if (s.F3 == 1) {
    s.BITX += '0';
    if (s.BITX.size() == 8) ADDBYT(s, io);
  }
  finishBit(s, io, false);
}

}  // namespace ddv
