#pragma once

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// Matches a complete sample window: volume bookkeeping, status phrase, phase choice and
// one of the three scorers, which decide the bit.
void COMPARE(State& s, Platform& io);

// Scorers against the positive templates, the negative ones, or all four when the
// phase is undetermined (which may decide no bit at all).
void CHECKPOS(State& s, Platform& io);
void CHECKNEG(State& s, Platform& io);
void CHECKBOTH(State& s, Platform& io);

}  // namespace ddv
