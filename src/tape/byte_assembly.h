#pragma once

#include <string>

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// Turns the eight bit characters of BITX into a byte, logs it in FIAD, hands it to the
// record framer (from the third byte on) and shows it on the "Byte" line.
void ADDBYT(State& s, Platform& io);

// Replaces the four bit characters in A by their hexadecimal digit; any other text
// stays as it is.
void BINARYCONV(State& s);

}  // namespace ddv
