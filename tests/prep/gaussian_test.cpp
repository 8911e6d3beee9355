/*
 * Checks the Gaussian low-pass in time, by its answer to a step, and in frequency, by the peak it
 * leaves of three sines. The last test checks gaussianStep, the smooth rise from 0 to 1, at its
 * middle, one sigma out and far to both sides.
 */
#include "prep/gaussian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ddv::prep {
namespace {

TEST(GaussianLowPass, TurnsAStepIntoAMonotoneRiseWithoutOvershoot) {
  std::vector<float> step(200, -1.0f);
  for (std::size_t i = 100; i < step.size(); ++i) step[i] = 1.0f;
  const std::vector<float> y = gaussianLowPass(step, gaussianSigma(4000, 44100));
  for (std::size_t i = 1; i < y.size(); ++i) EXPECT_GE(y[i], y[i - 1]) << "at " << i;
  // The ends keep their full level, so the filter must not treat what lies beyond the signal as
  // zero.
  EXPECT_FLOAT_EQ(y.front(), -1.0f);
  EXPECT_FLOAT_EQ(y.back(), 1.0f);
  EXPECT_NEAR(y[99] + y[100], 0.0, 1e-6);  // the rise is centred on the step
}

TEST(GaussianLowPass, IsThreeDecibelsDownAtItsCutoffAndFallsAsABell) {
  struct Case {
    double hz;
    double gain;
  };
  const double half = 1 / std::numbers::sqrt2;
  // The gain is 2^(-(f/4000)^2 / 2): at 12000 Hz that is 2^-4.5, or 0.0442.
  for (const Case c : {Case{200, 0.999}, Case{4000, half}, Case{12000, 0.0442}}) {
    std::vector<float> sine(4410);
    for (std::size_t i = 0; i < sine.size(); ++i) {
      sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * c.hz * i / 44100));
    }
    const std::vector<float> y = gaussianLowPass(sine, gaussianSigma(4000, 44100));
    float peak = 0;
    // Measured well inside the signal, away from what the filter does at the ends.
    for (std::size_t i = 1000; i < 3000; ++i) peak = std::max(peak, std::fabs(y[i]));
    EXPECT_NEAR(peak, c.gain, 0.01) << c.hz << " Hz";
  }
}

TEST(GaussianStep, GoesFromZeroToOneThroughAHalfAtTheMiddle) {
  EXPECT_NEAR(gaussianStep(-10, 1.2), 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(gaussianStep(0, 1.2), 0.5);
  EXPECT_NEAR(gaussianStep(10, 1.2), 1.0, 1e-9);
  EXPECT_NEAR(gaussianStep(1.2, 1.2), 0.8413, 1e-4);  // one sigma
}

}  // namespace
}  // namespace ddv::prep
