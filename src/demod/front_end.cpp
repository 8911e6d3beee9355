#include "demod/front_end.h"

#include "wav/wav_input.h"

namespace ddv {

void SMPSTEP(State& s, Platform& io) {
  s.PA = s.SMP;
  s.SMP = readByte(s, io, s.I);
}

}  // namespace ddv
