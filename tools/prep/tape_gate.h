#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "prep/cell_rhythm.h"
#include "prep/rebuild.h"
#include "prep/sliding_buffer.h"
#include "prep/tape_finder.h"

namespace ddv::prep {

// A change of the output wave: at `time` (output samples) to level `to` (-1, 0, +1).
struct OutputChange {
  double time;
  int to;
};

struct TapeGateSettings {
  double nominalCell = 44100.0 / 1379;  // the cell length expected, in input samples
  double window = 4410;                 // samples either side over which the rhythm is judged
  double coverage = 0.5;                // the part of a window that must be in rhythm
  bool fixSpeed = true;                 // map time so that every cell becomes `targetCell`
  double targetCell = 32;
  bool crossingTiming = false;  // time the edges by their centre-line crossing
  // The stretches of tape the first pass found, in order (empty: a live take, or a take
  // where none was found). At each the cell length starts afresh from the stretch's own;
  // edges farther from every stretch of tape, and a ghost's, are silenced.
  std::vector<TapeStretch> stretches;
};

// Where the output's samples lie in the input: points (input sample, output sample) of
// the speed correction's time map, one every 20 ms or so, joined by straight lines.
struct TimeMap {
  std::vector<std::pair<double, double>> points;
  // The input time (samples at 44,100 Hz) of an output sample.
  double inputAt(double outputSample) const;
};

// What the gate found, for the report.
struct TapeGateFindings {
  std::size_t edges = 0;           // edges let through
  std::size_t stretches = 0;       // stretches of tape signal let through
  double shortestStretch = 0;      // samples (input time)
  double totalStretch = 0;         // samples
  std::size_t gateClosures = 0;    // silences inside the tape (between two stretches)
  std::size_t rejectedBursts = 0;  // stretches of edges without the rhythm, made silent
  std::size_t rejectedBeforeTape = 0;
  double firstCell = 0, lastCell = 0;  // the cell length at the first and last stretch
  // The in-rhythm gaps' squared deviations from whole and half cells, summed, and their
  // count: their RMS is the edges' timing spread (samples), by either timing.
  double squaresHalfway = 0, squaresCrossing = 0;
  std::size_t deviations = 0;
  double spreadHalfway() const { return rms(squaresHalfway); }
  double spreadCrossing() const { return rms(squaresCrossing); }
  int firstSide = 0;  // the level the tape signal began with: polarity
  TimeMap timeMap;
  // Each stretch let through: its first and last edge (input samples), in order; past
  // kMostStretches the last one grows to cover the rest.
  std::vector<std::pair<double, double>> stretchSpans;

 private:
  double rms(double squares) const {
    return deviations > 0 ? std::sqrt(squares / double(deviations)) : 0;
  }
};

inline constexpr std::size_t kMostStretches = 4096;

// Lets through only the edges inside stretches that look like tape signal: a window of
// `window` samples on at least one side of an edge must be in cell rhythm over
// `coverage` of its length (on both sides, for an edge whose own gaps are out of rhythm:
// noise inside the tape stays, with the bits it spoils, but noise at its ends goes).
// Everything else becomes silence. It also tracks the cell length along the tape and,
// with `fixSpeed`, maps time so that every cell has the converter's length.
class TapeGate {
 public:
  explicit TapeGate(const TapeGateSettings& settings);
  // `settled`: every later transition lies at or after this input time.
  void push(const std::vector<Transition>& found, double settled, std::vector<OutputChange>& out);
  void finish(std::vector<OutputChange>& out);
  // Every later change lies at or after this output time.
  double settledOutput() const;
  // The output time of input time `t` (at or after the last decided edge).
  double outputTime(double t) const;
  const TapeGateFindings& findings() const { return findings_; }
  // Closes the time map at the input's end.
  void endMap(double inputEnd);

 private:
  struct Item {
    Transition edge;
    double at;                       // the time used: halfway or crossing
    double cell;                     // the tracked cell length when it was found
    double good;                     // the length of the gap ending here, when in rhythm; else 0
    double devHalfway, devCrossing;  // squared deviations of that gap from a whole or half cell
  };
  void decide(bool finishing, std::vector<OutputChange>& out);
  void emit(const Item& item, bool accept, std::vector<OutputChange>& out);
  void countBurst();
  bool inGhost(double t);
  bool outsideTape(double t);

  TapeGateSettings settings_;
  CellRhythm rhythm_;
  SlidingBuffer<Item> items_;
  std::size_t decided_ = 0, low_ = 0, high_ = 0;
  double leftSum_ = 0, rightSum_ = 0;
  double horizon_ = 0;  // items up to this input time are final
  double settledInput_ = 0;
  // The time map: output time mapAt_ at input time mapFrom_, then mapRatio_ per sample.
  double mapFrom_ = 0, mapAt_ = 0, mapRatio_ = 1;
  double mapStep_;  // input samples between the time map's points
  int level_ = 0;   // the output's level after the last change
  double stretchStart_ = 0, lastEnd_ = -1;
  bool rejecting_ = false;
  bool young_ = false;  // the current stretch is not yet long enough to be let through
  std::vector<OutputChange> pending_;  // its changes meanwhile
  TapeGateFindings findings_;
  std::size_t nextStretch_ = 0;  // the next stretch to start the cell length afresh at
  std::size_t ghost_ = 0;        // the first ghost that may still lie ahead
  std::size_t tape_ = 0;         // the first stretch of tape that may still lie ahead
  bool anyTape_ = false;         // a stretch of tape (not a ghost) is known
};

}  // namespace ddv::prep
