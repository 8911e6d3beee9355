#include "demod/scan.h"

namespace ddv {

void startValues(State& s) {
  s.BASVER = 1;
  s.THRES = 3;
  // The shipped template set, assigned as a character: assigned as a text, GCC 12 warns of
  // an overlapping copy that cannot happen.
  s.MASKSET.assign(1, '1');
  s.GFX = 0;
}

void prepareScan(State& s) {
  s.FIADBYT = 1;
  s.POL = 1;
  s.BITLEN = 33;
  s.NXTBIT = 1;
  s.BITTAL = 0;
  s.F1 = 0;
  s.F2 = 0;
  s.F3 = 0;
  s.ICOUNTER = 1;
}

}  // namespace ddv
