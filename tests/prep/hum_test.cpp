/*
 * Checks that HumMeter finds the mains frequency and its harmonics under a square wave, and that
 * HumFilter removes given lines while a tone elsewhere passes. The meter is fed a whole signal
 * first and then asked for its result; the filter works in place and carries state, so its output
 * is judged after it has settled.
 */
#include "prep/hum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ddv::prep {
namespace {

// Four seconds at 48 kHz of a square wave at the tape's cell rate with hum added.
std::vector<float> withHum(double hz, double amplitude, int lines) {
  std::vector<float> x(4 * 48000);
  for (std::size_t n = 0; n < x.size(); ++n) {
    // The sign flips every 17 samples, which makes a wave of about 1412 Hz, far above the hum.
    double v = (n / 17) % 2 ? 0.5 : -0.5;
    for (int k = 1; k <= lines; ++k) {
      // Line k has amplitude / k and starts k radians in, so the lines do not all begin at zero
      // together.
      v += amplitude / k * std::sin(2 * std::numbers::pi * hz * k * double(n) / 48000 + k);
    }
    x[n] = static_cast<float>(v);
  }
  return x;
}

TEST(HumMeter, FindsMainsHumAndItsHarmonics) {
  struct Case {
    double hz, amplitude;
    int lines;
    double found;
  };
  // The last case adds no hum, and the meter must answer 0 rather than the nearest mains
  // frequency.
  for (const Case c : {Case{50, 0.2, 3, 50}, Case{60, 0.1, 2, 60}, Case{50, 0, 1, 0}}) {
    HumMeter meter(48000, 1);
    const std::vector<float> x = withHum(c.hz, c.amplitude, c.lines);
    meter.push(x.data(), x.size());
    const Hum hum = meter.found({1.0});
    EXPECT_EQ(hum.hz, c.found) << c.hz;
    if (c.found > 0) {
      // A lower bound: the meter may list more harmonics than were added.
      EXPECT_GE(hum.harmonics.size(), static_cast<std::size_t>(c.lines)) << c.hz;
      EXPECT_NEAR(hum.amplitude, c.amplitude, 0.02) << c.hz;
    }
  }
}

TEST(HumFilter, TakesTheLinesOutAndLeavesTheRest) {
  HumFilter filter({50, 100}, 44100);
  std::vector<float> hum(44100), tone(44100);
  for (std::size_t n = 0; n < hum.size(); ++n) {
    hum[n] = static_cast<float>(std::sin(2 * std::numbers::pi * 50 * double(n) / 44100) +
                                std::sin(2 * std::numbers::pi * 100 * double(n) / 44100));
    tone[n] = static_cast<float>(std::sin(2 * std::numbers::pi * 700 * double(n) / 44100));
  }
  filter.apply(hum.data(), hum.size());
  // A second filter, so that what the hum left in the first does not leak into the tone.
  HumFilter other({50, 100}, 44100);
  other.apply(tone.data(), tone.size());
  float humLeft = 0, toneLeft = 0;
  for (std::size_t n = 22050; n < hum.size(); ++n) {  // after half a second of settling
    humLeft = std::max(humLeft, std::fabs(hum[n]));
    toneLeft = std::max(toneLeft, std::fabs(tone[n]));
  }
  EXPECT_LT(humLeft, 0.02f);  // 34 dB down
  EXPECT_NEAR(toneLeft, 1.0f, 0.01f);
}

}  // namespace
}  // namespace ddv::prep
