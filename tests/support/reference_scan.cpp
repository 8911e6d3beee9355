#include "support/reference_scan.h"

#include <cmath>

#include "demod/matcher.h"
#include "driver/save_step.h"

namespace ddv::test {

void referenceSampleStep(State& s, ConverterHost& host) {
  const float previous = s.SMP;
  // With BASVER at 1, byte number 45 is offset 44, the first byte after the header.
  const std::int64_t offset = s.I - static_cast<std::int64_t>(s.BASVER);
  const std::uint8_t byte =
      offset < 0 ? 0 : host.input().byteAt(static_cast<std::uint64_t>(offset));
  s.VARSTRINGS.assign(1, static_cast<char>(byte));
  s.PA = previous;
  s.SMP = byte;
  s.AABS = std::fabs(s.SMP - 128);
  s.PAABS = s.AABS - std::fabs(s.PA - 128);
  if (s.SMP > 160 || s.SMP < 96) s.F1 = 1;

  if (s.ICOUNTER > 23 && s.CNTDWN == 0) {
    if (s.AABS + 1 < s.MAXBIT) s.MAXDIFF = s.PAABS;
    if (s.MAXDIFF < s.PAABS) s.MAXDIFF = s.PAABS;
    // The count is lowered at the end of this same step too, so it reads 1 and calls COMPARE five
    // samples later, unless COMPARE changes it sooner.
    if (s.PAABS < s.MAXDIFF / 2 - 1) s.CNTDWN = 6;
    if (s.AABS > s.MAXBIT && s.CNTDWN == 0) s.MAXBIT = s.AABS;
  }
  if (s.F1 == 1) {
    if (s.ICOUNTER <= 64) s.BITZ[static_cast<std::size_t>(s.ICOUNTER)] = byte;
    s.ICOUNTER += 1;
    if (s.THRES + s.BITLEN < s.ICOUNTER) COMPARE(s, host);
  }
  if (s.CNTDWN == 1) COMPARE(s, host);
  if (s.CNTDWN > 0) s.CNTDWN -= 1;
}

void referenceScan(State& s, ConverterHost& host) {
  const std::int64_t last = 44 + static_cast<std::int64_t>(s.DATASIZE);
  for (std::int64_t i = 45; i <= last; ++i) {
    s.I = i;
    if ((i & 4095) == 0) host.poll();
    if (s.GFX == 1) host.progressStep(s);
    referenceSampleStep(s, host);
    if (s.GFX == 1) host.sampleShown(s);
    if (s.CURRREC > s.RECS) SAVEFIAD(s, host);
  }
  s.I = last + 1;
}

}  // namespace ddv::test
