#include "demod/scan.h"

namespace ddv {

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
