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
//
// Only a long run (kTrustCells) moves the cell length for good. Hiss makes short runs at
// every length near the cell's; a length that wandered with them for minutes would lie
// too far from the tape's, when it begins, for its cells to be in rhythm at all. So a
// shorter run gives the length back to where it began, and kForgetCells nominal cells
// after the last long run the length returns to the nominal: a file after a long gap
// starts afresh.
class CellRhythm {
 public:
  static constexpr int kRunCells = 4;
  static constexpr int kTrustCells = 64;
  static constexpr double kForgetCells = 2758;  // two seconds at the nominal speed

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

  // A new stretch of tape whose cell length is known: tracked from there.
  void restart(double cell);

  double cell() const { return cell_; }
  // A cell completed in rhythm since the last call? (for the speed at the start and the end)
  bool inRun() const { return runCells_ >= kRunCells; }
  // The cells of the current run so far.
  int runCells() const { return runCells_; }

 private:
  Step addCell(double length, int gaps);
  void endRun();

  double nominal_;
  double cell_;
  double trusted_;        // the length at the end of the last long run (or the nominal)
  double trustedAt_ = 0;  // the time of that run's latest cell
  bool haveLast_ = false;
  double last_ = 0;
  bool pendingHalf_ = false;
  double pending_ = 0;
  int runCells_ = 0;
  int runGaps_ = 0;       // gaps of the current run not yet counted in rhythm
  double runLength_ = 0;  // their length
};

}  // namespace ddv::prep
