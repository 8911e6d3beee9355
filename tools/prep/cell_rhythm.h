#pragma once

#include <cstddef>

namespace ddv::prep {

// What tells tape signal from everything else: the rhythm of its edges. A biphase tape
// changes level at the start of every bit cell and, for a 1 bit, in its middle, so the
// gaps between its edges are whole cells or pairs of half cells, at a length that drifts
// only slowly with the tape's speed. Hum, rumble, a thump, clicks, speech and noise make
// edges too, but not in that rhythm for long.
//
// CellRhythm reads the edges of one signal in order and groups their gaps into cells: a
// gap of about a cell, or two gaps of about half a cell that together make one. A run of
// kRunCells cells in a row is tape rhythm; its gaps become "in rhythm", and so does every
// further cell of the run. The cell length is tracked along the run, so that a tape
// whose speed drifts stays in rhythm. Times are in samples, with fractions.
class CellRhythm {
 public:
  static constexpr int kRunCells = 4;

  // `nominalCell`: the cell length expected; the tracked length stays within
  // kSpeedRange of it either way.
  explicit CellRhythm(double nominalCell);

  struct Step {
    int newlyInRhythm =
        0;  // how many of the latest gaps (ending at this edge and before) just joined a run
    double rhythmLength = 0;  // their total length
  };
  // The next edge (a change of side).
  Step edge(double time);
  // The signal stopped (silence): the next edge starts afresh.
  void pause();

  double cell() const { return cell_; }
  // A cell completed in rhythm since the last call? (for the speed at the start and the end)
  bool inRun() const { return runCells_ >= kRunCells; }

 private:
  Step addCell(double length, int gaps);
  void endRun();

  double nominal_;
  double cell_;
  bool haveLast_ = false;
  double last_ = 0;
  bool pendingHalf_ = false;
  double pending_ = 0;
  int runCells_ = 0;
  int runGaps_ = 0;       // gaps of the current run not yet counted in rhythm
  double runLength_ = 0;  // their length
};

}  // namespace ddv::prep
