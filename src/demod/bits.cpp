#include "demod/bits.h"

#include <algorithm>
#include <cstdlib>

namespace ddv::bit_decisions {

// Windows this quiet in a row are a gap between files (digital silence, or what prep
// silenced). The demodulator waits for the signal again as at the start, so that the next
// leader's windows begin at a cell's start: after a long gap they can otherwise fall half a
// cell off, and a leader of 0 bits reads as 1 bits.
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

}  // namespace ddv::bit_decisions
