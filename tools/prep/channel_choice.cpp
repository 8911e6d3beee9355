/*
 * Rates a channel by the energy one low-pass keeps against the energy a second, wider one takes
 * away, then picks an index from such ratings or averages the channels into one signal.
 */
#include "prep/channel_choice.h"

#include <algorithm>
#include <cmath>

#include "prep/gaussian.h"

namespace ddv::prep {
namespace {

constexpr double kTapeBandTopHz = 3000;
constexpr double kNoiseBandFootHz = 8000;
constexpr double kSilentScoreDb = -120;

}  // namespace

double tapeBandScore(const std::vector<float>& x, double rate) {
  const std::vector<float> band = gaussianLowPass(x, gaussianSigma(kTapeBandTopHz, rate));
  const std::vector<float> belowNoise = gaussianLowPass(x, gaussianSigma(kNoiseBandFootHz, rate));
  double bandEnergy = 0;
  double noiseEnergy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    bandEnergy += static_cast<double>(band[i]) * band[i];
    // What the wider low-pass takes out is the band above it, so no separate high-pass is needed.
    const double noise = static_cast<double>(x[i]) - belowNoise[i];
    noiseEnergy += noise * noise;
  }
  if (bandEnergy <= 0) return kSilentScoreDb;
  // Noise no quieter than 24-bit quantisation, so digital silence in one band cannot win.
  const double floor = 1e-14 * x.size();
  return 10 * std::log10(bandEnergy / std::max(noiseEnergy, floor));
}

std::size_t bestChannel(const std::vector<double>& scores) {
  // The first of equal scores wins; with no scores the result is 0, which then names no channel.
  return static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

std::vector<float> mixChannels(const std::vector<std::vector<float>>& channels) {
  if (channels.empty()) return {};
  // The first channel sets the length, so the others must be at least as long.
  std::vector<float> mix(channels.front().size(), 0.0f);
  for (const auto& channel : channels) {
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += channel[i];
  }
  for (float& value : mix) value /= static_cast<float>(channels.size());
  return mix;
}

}  // namespace ddv::prep
