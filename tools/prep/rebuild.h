#pragma once

#include <cstddef>
#include <vector>

namespace ddv::prep {

// Rebuilding the wave from its edges. A biphase tape signal carries its bits only in the
// times of its edges, so when hiss, droop (a high-pass that lets the flat parts sag) or
// overshoot spoil the wave's shape, a new wave with ideal flats and clean band-limited
// edges at the detected times carries the same bits in the shape the converter expects.

// One change of the signal's state: -1 low, 0 silent, +1 high.
struct Transition {
  double time;  // in samples, with fractions
  int from;
  int to;
};

struct EdgeDetection {
  double level;            // the typical swing of the signal's flat parts
  double hysteresis;       // how far past the centre line the signal must go to change sides
  double gateRms;          // a local RMS below this means no signal: silence or noise alone
  std::size_t gateWindow;  // the samples (centred) over which the local RMS is taken
};

// Finds the edges: a change of side is confirmed once the signal passes the hysteresis
// threshold on the other side, and is timed where it passes halfway between the levels
// before and after the edge, interpolated between samples. Where the local RMS is below
// the gate there is no signal: noise alone makes no edges there. The signal starts where
// the gate is open and it first passes half the level, and stops where the gate closes.
std::vector<Transition> findTransitions(const std::vector<float>& x, const EdgeDetection& how);

// The length of a bit cell in samples, from the edges: the times between edges within
// the signal are whole cells (a 0 bit) or half cells (inside a 1 bit); each half cell is
// counted double and the median taken. 0 when there are too few edges to tell.
double cellLength(const std::vector<Transition>& transitions);

// Renders `length` samples of a wave at +-`level` (0 when silent) whose edges are
// Gaussian steps of width `edgeSigma` samples centred on the transition times.
std::vector<float> renderTransitions(const std::vector<Transition>& transitions, std::size_t length,
                                     double level, double edgeSigma);

}  // namespace ddv::prep
