#pragma once

#include <cstddef>
#include <vector>

namespace ddv::prep {

// The Gaussian low-pass. Its impulse response is a bell that is never negative, so an
// edge comes out as a smooth monotone rise: no overshoot, no ringing, which the
// converter's peak search would take for the end of a bit cell.

// The bell's width in samples that puts the -3 dB point at `cutoffHz`.
double gaussianSigma(double cutoffHz, double rate);

// The bell as a streaming filter: a bell of width `sigma` samples (cut at 4 sigma,
// normalised to a gain of exactly 1 at DC); the first and last samples stand in for what
// lies beyond the ends. Each output sample lags its input by delay() samples until
// finish() gives the last ones. Sigma 0 passes the signal through.
class GaussianFilter {
 public:
  explicit GaussianFilter(double sigma);
  void push(const float* x, std::size_t count, std::vector<float>& out);
  void finish(std::vector<float>& out);
  std::size_t delay() const { return reach_; }

 private:
  std::vector<float> kernel_;  // the bell's right half, centre first
  std::size_t reach_ = 0;
  std::vector<float> history_;  // the last 2 reach samples and those not yet filtered
  bool started_ = false;
};

// Filters a whole signal at once.
std::vector<float> gaussianLowPass(const std::vector<float>& x, double sigma);

// The bell's step response at `t` samples from the step's middle: 0 -> 1 (the normal CDF).
double gaussianStep(double t, double sigma);

}  // namespace ddv::prep
