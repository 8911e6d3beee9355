#pragma once
// Where the marks that the readings of one take framed lie on the tape.
//
// On the tape the copies of a file follow each other at a steady pitch (a copy's 528 cells
// and its gap): record 1 copy 1, record 1 copy 2, record 2 copy 1, ... and the file's
// count lies one gap before the first. The readings of a take frame every data mark they
// find (rescue/side_framer.h): the copies, the count, and false marks that noise, a
// dropout or a cut made. This places them:
//
//  1. The readings of a take see the same tape: marks that lie at one place in several
//     readings are one mark of the take, seen by each of them.
//  2. Marks that are surely copies (one passes its check, or a copy's gap lies before
//     it) are chained where they lie a whole number of pitches apart: a run, in which
//     each mark's slot is known relative to the others. A cut in the signal (samples
//     lost) or a long dropout ends a run; false marks lie off the pitch and join none.
//     The other marks join a run where they lie on its pitch.
//  3. A mark one gap before a run's first copy (or a whole number of pitches more) is the
//     count of a tape file, and fixes the run's slots; a mark that merely follows a
//     leader, but has no copy after it where the first copy lies, is none (a glitch in a
//     leader, a thump, hiss).
//  4. A run with no count before it goes on from the run before, after a break in the
//     signal: a cut shortens the time between them by what it took away, so the slots
//     lost in it are not the time's whole pitches. The runs' offsets are the ones the
//     evidence bears out best: a record's two copies agree byte for byte and its
//     neighbours' differ (which tells the first copy from the second), the smallest cut
//     that fits, and the count where the file ends. When two offsets fit about as well,
//     the records of the run are said to be placed with doubt.
//  5. A run far from the one before, or past a leader, begins a file whose count the take
//     does not hold: a fragment when the take starts inside a file.

#include <optional>
#include <utility>
#include <vector>

#include "rescue/evidence.h"

namespace ddv::rescue {

// A mark of the take: the place where one or more readings framed a mark.
struct TakeMark {
  double start = 0;     // in samples of the take: the readings' middle one
  double end = 0;       // where the 65 bytes after it end
  double countEnd = 0;  // where the two bytes after it end
  int zerosBefore = 0;  // the most 0 bits in a row before it that a reading counted
  bool whole = false;   // some reading took 65 bytes after it
  bool passes = false;  // some reading's copy passes its check
  // The bytes of its copy that most readings passing it agree on.
  std::optional<RecordBytes> value;
  std::vector<std::pair<int, int>> seen;  // (reading, index of the mark in its copies)
};

// A range of slots whose place was taken as the likelier of two that fit.
struct DoubtfulSlots {
  int first = 0;
  int last = 0;
};

// A tape file as one take holds it.
struct LaidFile {
  std::optional<int> count;                // the take mark that is its count, if the take holds it
  std::vector<std::pair<int, int>> slots;  // (take mark, slot), in the order of the take
  // Slots are whole for a counted file; for one without its count they begin at 0 with the
  // first copy the take holds, and `endSeen` says whether the take holds what follows the
  // file's last copy (its records can then be numbered from the file's end).
  bool endSeen = false;
  std::vector<DoubtfulSlots> doubtful;
  std::vector<double> breaks;  // seconds of the take where its signal breaks within the file
};

struct TakeLayout {
  std::vector<TakeMark> marks;  // in the order they lie
  std::vector<LaidFile> files;  // in tape order
  double cell = 0;              // samples of a bit cell
  double pitch = 0;             // samples from one copy's mark to the next one's
};

// Lays out the marks of the readings of take `take` (the others are passed over).
TakeLayout layOutTake(const std::vector<Reading>& readings, int take);

}  // namespace ddv::rescue
