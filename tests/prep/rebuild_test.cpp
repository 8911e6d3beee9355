#include "prep/rebuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "prep/gaussian.h"
#include "prep/level.h"

namespace ddv::prep {
namespace {

// The edge finder over a whole signal of flats at `level`, fed in uneven blocks as a
// stream is.
std::vector<Transition> findAll(const std::vector<float>& x, float level) {
  EdgeFinder finder(EdgeThresholds{0.3, 0.6, 64});
  const std::vector<float> flat(x.size(), level);
  std::vector<Transition> found;
  for (std::size_t at = 0; at < x.size(); at += 37) {
    const std::size_t n = std::min<std::size_t>(37, x.size() - at);
    finder.push(x.data() + at, flat.data() + at, n, found);
    for (const Transition& t : found) EXPECT_GE(t.time, 0.0);
  }
  finder.finish(found);
  return found;
}

// The renderer drawing changes, also in uneven steps.
std::vector<float> renderAll(const std::vector<Transition>& steps, std::size_t length, double level,
                             double sigma) {
  EdgeRenderer renderer(level, sigma);
  std::vector<float> y;
  for (const Transition& t : steps) {
    renderer.render(t.time, y);
    renderer.add(t.time, t.to);
  }
  renderer.finish(length, y);
  EXPECT_EQ(y.size(), length);
  return y;
}

// Edge times of a biphase burst: cells of 32 samples from sample 100, bits 0,1,1,0,1,0,0.
std::vector<double> burstEdges() {
  const int bits[] = {0, 1, 1, 0, 1, 0, 0};
  std::vector<double> edges;
  double t = 100.3;
  for (int bit : bits) {
    edges.push_back(t);
    if (bit) edges.push_back(t + 16);
    t += 32;
  }
  return edges;
}

// The burst as a recorder might give it back: Gaussian edges at +-60, optionally with a
// first-order high-pass (the flats droop) and white noise; silence around it.
std::vector<float> burst(double highPassHz, float noise) {
  std::vector<Transition> steps;
  int side = 0;
  for (double t : burstEdges()) {
    const int to = side == 0 ? 1 : -side;
    steps.push_back({t, t, side, to});
    side = to;
  }
  steps.push_back({burstEdges().back() + 32, 0, side, 0});
  std::vector<float> x = renderAll(steps, 600, 60, 1.5);
  if (highPassHz > 0) {
    const double a = 1 / (1 + 2 * std::numbers::pi * highPassHz / 44100);
    double previousIn = 0, previousOut = 0;
    for (float& v : x) {
      const double out = a * (previousOut + v - previousIn);
      previousIn = v;
      previousOut = out;
      v = static_cast<float>(out);
    }
  }
  std::mt19937 random(3);
  std::normal_distribution<float> gauss(0.0f, noise);
  for (float& v : x) v += gauss(random);
  return x;
}

TEST(FindTransitions, TimesEveryEdgeWithinAQuarterSampleThroughDroopAndNoise) {
  struct Case {
    double highPassHz;
    float noise;
  };
  for (const Case c : {Case{0, 0}, Case{150, 0}, Case{0, 2.0f}}) {
    const std::vector<Transition> found = findAll(burst(c.highPassHz, c.noise), 60);
    const std::vector<double> edges = burstEdges();
    // A drooping wave may swing past the centre once more as it falls silent.
    ASSERT_GE(found.size(), edges.size() + 1) << c.highPassHz << " Hz, noise " << c.noise;
    ASSERT_LE(found.size(), edges.size() + 2) << c.highPassHz << " Hz, noise " << c.noise;
    EXPECT_EQ(found.front().from, 0);
    EXPECT_EQ(found.front().to, 1);
    EXPECT_NEAR(found.front().time, edges.front(), 1.0);  // timed where it passes half the level
    for (std::size_t k = 1; k < edges.size(); ++k) {
      EXPECT_NEAR(found[k].time, edges[k], 0.25) << "edge " << k;
      // Without droop the centre line is where the edge's middle lies, too.
      if (c.highPassHz == 0) {
        EXPECT_NEAR(found[k].crossing, edges[k], 0.3) << "edge " << k;
      }
      EXPECT_EQ(found[k].to, -found[k].from);
    }
    EXPECT_EQ(found.back().to, 0);  // the burst's end
  }
}

TEST(EdgeRenderer, DrawsFlatLevelsJoinedByGaussianEdges) {
  const std::vector<Transition> steps = {{10, 0, 0, 1}, {30.5, 0, 1, -1}, {50, 0, -1, 0}};
  const std::vector<float> y = renderAll(steps, 70, 90, 1.2);
  EXPECT_NEAR(y[0], 0, 1e-4);
  EXPECT_NEAR(y[20], 90, 1e-3);
  EXPECT_NEAR(y[40], -90, 1e-3);
  EXPECT_NEAR(y[69], 0, 1e-4);
  EXPECT_NEAR(y[30] + y[31], 0, 1e-3);  // the edge's middle lies between samples 30 and 31
  EXPECT_NEAR(y[31], 90 * (2 * gaussianStep(-0.5, 1.2) - 1), 1e-3);
  for (std::size_t i = 21; i < 40; ++i) EXPECT_LE(y[i], y[i - 1]) << "falling edge at " << i;
}

}  // namespace
}  // namespace ddv::prep
