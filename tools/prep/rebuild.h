#pragma once

#include <cstddef>
#include <vector>

#include "prep/sliding_buffer.h"

namespace ddv::prep {

// Rebuilding the wave from its edges. A biphase tape signal carries its bits only in the
// times of its edges, so when hiss, droop (a high-pass that lets the flat parts sag) or
// overshoot spoil the wave's shape, a new wave with ideal flats and clean band-limited
// edges at the detected times carries the same bits in the shape the converter expects.

// One change of the signal's state: -1 low, 0 silent, +1 high.
struct Transition {
  double time;      // in samples, with fractions: halfway between the levels either side
  double crossing;  // where the signal crosses the centre line
  int from;
  int to;
};

// The edge finder's thresholds, as fractions of the local typical swing of the flats.
struct EdgeThresholds {
  double hysteresis = 0.3;      // how far past the centre line the signal must go to change sides
  double gate = 0.3;            // a local RMS below this means no signal: silence or noise alone
  std::size_t gateWindow = 64;  // the samples (centred) over which the local RMS is taken
};

// Finds the edges of a stream: a change of side is confirmed once the signal passes the
// hysteresis threshold on the other side, and is timed where it passes halfway between
// the levels before and after the edge (a wave that droops stands off-centre at its
// edges, so the centre line would time them early), interpolated between samples; the
// centre-line crossing is kept too. Where the local RMS is below the gate there is no
// signal: noise alone makes no edges there. The signal starts where the gate is open and
// it first passes half the level, and stops where the gate closes. `flat` gives the
// typical swing of the flats at each sample.
class EdgeFinder {
 public:
  explicit EdgeFinder(const EdgeThresholds& thresholds) : how_(thresholds) {}
  void push(const float* x, const float* flat, std::size_t count, std::vector<Transition>& out);
  void finish(std::vector<Transition>& out);
  // Every edge found from now on lies at or after this time.
  double settled() const;

 private:
  void step(std::size_t n, std::vector<Transition>& out);
  bool gateOpen(std::size_t n);
  double edgeTime(std::size_t since, std::size_t n, int side) const;
  double centreCrossing(std::size_t n, int side) const;

  EdgeThresholds how_;
  SlidingBuffer<float> x_;
  SlidingBuffer<float> flat_;
  SlidingBuffer<double> squares_;  // running sum of x^2 up to each position
  double squareSum_ = 0;
  std::size_t next_ = 1;  // the next sample to look at
  int side_ = 0;
  std::size_t confirmedAt_ = 0;
  std::size_t closedAt_ = 0;
  bool finishing_ = false;
};

// Draws a wave at +-`level` (0 when silent) whose edges are Gaussian steps of width
// `edgeSigma` samples centred on the given times, as a stream.
class EdgeRenderer {
 public:
  EdgeRenderer(double level, double edgeSigma);
  // The next change, at `time` (after every earlier one) to `to`.
  void add(double time, int to);
  // Draws every sample that no change at or after `settled` reaches.
  void render(double settled, std::vector<float>& out);
  // Draws the rest, up to `length` samples in all.
  void finish(std::size_t length, std::vector<float>& out);
  std::size_t drawn() const { return next_; }

 private:
  struct Step {
    double time;
    int change;
  };
  double stepAt(double t) const;
  void draw(std::size_t upTo, std::vector<float>& out);

  double level_;
  double reach_;
  std::vector<float> table_;  // the step response at 1/kTableSteps sample steps over +-reach
  std::vector<Step> steps_;   // changes still reaching samples not yet drawn
  int current_ = 0;           // the level after every change added
  double settledLevel_ = 0;   // the sum of the changes wholly behind the next sample
  std::size_t next_ = 0;
};

}  // namespace ddv::prep
