#pragma once

#include <vector>

namespace ddv::prep {

// The Gaussian low-pass. Its impulse response is a bell that is never negative, so an
// edge comes out as a smooth monotone rise: no overshoot, no ringing, which the
// converter's peak search would take for the end of a bit cell.

// The bell's width in samples that puts the -3 dB point at `cutoffHz`.
double gaussianSigma(double cutoffHz, double rate);

// Filters `x` with a bell of width `sigma` samples (cut at 4 sigma, normalised to a gain
// of exactly 1 at DC); the first and last samples stand in for what lies beyond the ends.
std::vector<float> gaussianLowPass(const std::vector<float>& x, double sigma);

// The bell's step response at `t` samples from the step's middle: 0 -> 1 (the normal CDF).
double gaussianStep(double t, double sigma);

}  // namespace ddv::prep
