#include "demod/front_end.h"

#include <cmath>

#include "demod/matcher.h"
#include "wav/wav_input.h"

namespace ddv {

// Runs once per sample of the recording; it allocates nothing and makes no system call
// (the byte reader serves from its block).
void SMPSTEP(State& s, Platform& io) {
  s.PA = s.SMP;
  s.SMP = readByte(s, io, s.I);
  s.AABS = std::fabs(s.SMP - 128);
  s.PAABS = std::fabs(s.SMP - 128) - std::fabs(s.PA - 128);
  if (s.SMP > 160 || s.SMP < 96) s.F1 = 1;

  // Peak search: from window position 24 on, arm the countdown once the swing's growth
  // falls below half its steepest growth, that is as the swing peak passes.
  auto searching = [&s] { return s.ICOUNTER > 23 && s.CNTDWN == 0; };
  if (searching() && s.AABS + 1 < s.MAXBIT) s.MAXDIFF = s.PAABS;
  if (searching() && s.MAXDIFF < s.PAABS) s.MAXDIFF = s.PAABS;
  if (searching() && s.PAABS < s.MAXDIFF / 2 - 1) s.CNTDWN = 6;
  if (searching() && s.AABS > s.MAXBIT) s.MAXBIT = s.AABS;

  if (s.F1 == 1) {
    // Positions past the window's last element are never read back (only 1..32 are
    // compared), so a window that grows beyond it simply stops storing.
    if (s.ICOUNTER <= 64) s.BITZ[static_cast<std::size_t>(s.ICOUNTER)] = static_cast<std::uint8_t>(s.SMP);
    s.ICOUNTER += 1;
    if (s.THRES + s.BITLEN < s.ICOUNTER) COMPARE(s, io);
  }
  if (s.CNTDWN == 1) COMPARE(s, io);
  if (s.CNTDWN > 0) s.CNTDWN -= 1;
}

}  // namespace ddv
