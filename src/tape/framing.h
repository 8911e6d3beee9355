#pragma once

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// Frames the byte just logged in FIAD slot FIADBYT: the record count, then record
// copies of a data mark, 64 data bytes and a check byte, each record twice.
void MAKEFILE(State& s, Platform& io);

// The current copy of record CURRREC passed its check: accept it.
void CHKREC(State& s, Platform& io);

// A data mark was found while reading a whole side (State::wholeSide), before it is
// framed: after a leader it opens a new tape file (its count follows); with no tape file
// begun and no leader it opens a fragment, copies of records whose count is not on the
// recording; otherwise it is the next copy's.
void markOnSide(State& s);

// Both copies of record CURRREC failed: ask whether to go on with the second copy.
void TWOBADRECS(State& s, Platform& io);

}  // namespace ddv
