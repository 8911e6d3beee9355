#pragma once
// Placing record copies by where they lie on the tape.
//
// The framer pairs copies by their order alone: when it misses a data mark, it takes the
// next copy on the tape for the one it expected, and every label after that is off by
// one copy (a good copy of record 7 can be labelled the second copy of record 6). On the
// tape itself, though, copies follow each other at a steady pitch: record 1 copy 1,
// record 1 copy 2, record 2 copy 1, ... each a data mark, 65 bytes and a gap. So a
// copy's true place is the number of pitches between it and the previous copy, or, for
// the first, between it and the record count.

#include <vector>

#include "rescue/evidence.h"

namespace ddv::rescue {

// Where a copy of a reading lies on the tape.
struct Placement {
  int record = 0;       // from 1
  int copy = 0;         // 1 or 2
  bool onGrid = false;  // false: it starts where no copy can start (a mark found in
                        // the middle of a copy); it is left out of the merge
};

// The distance from one copy's start to the next one's, in samples of the take, from the
// copies' starts: the typical one of the shortest steps (a missed copy doubles a step,
// never halves it). 0 when there are too few copies to tell.
double copyPitch(const std::vector<CopySeen>& copies);

// The places of a reading's copies, in the order of `reading.copies`. With fewer than
// three copies the pitch cannot be measured and the framer's own labels are kept.
std::vector<Placement> placeCopies(const Reading& reading);

}  // namespace ddv::rescue
