#include "prep/hum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ddv::prep {
namespace {

// The hum is measured at about this rate: enough for every harmonic looked at.
constexpr double kMeterRate = 2000;
// The reference beside each hum frequency: the level of everything else there.
constexpr double kReferenceOffsetHz = 5;
// A hum line stands this far (power ratio) above its reference, and at least this loud.
constexpr double kStandsOut = 10;
constexpr double kAudible = 1e-3;
constexpr double kNotchWidthHz = 3;

}  // namespace

HumMeter::HumMeter(double rate, std::size_t channels) : channels_(channels) {
  decimation_ = std::max<std::size_t>(1, static_cast<std::size_t>(rate / kMeterRate));
  const double meterRate = rate / double(decimation_);
  blockLength_ = static_cast<std::size_t>(meterRate);
  for (double mains : kMainsHz) {
    for (int k = 1; k <= kHarmonics; ++k) frequencies_.push_back(mains * k);
  }
  const std::size_t lines = frequencies_.size();
  for (std::size_t i = 0; i < lines; ++i)
    frequencies_.push_back(frequencies_[i] + kReferenceOffsetHz);
  for (double f : frequencies_)
    coefficients_.push_back(2 * std::cos(2 * std::numbers::pi * f / meterRate));
  sums_.assign(channels, 0);
  s1_.assign(channels * frequencies_.size(), 0);
  s2_.assign(channels * frequencies_.size(), 0);
  blocks_.assign(channels * frequencies_.size(), {});
}

void HumMeter::push(const float* frames, std::size_t count) {
  switch (channels_) {
    case 1:
      pushFrames<1>(frames, count);
      break;
    case 2:
      pushFrames<2>(frames, count);
      break;
    default:
      pushFrames<0>(frames, count);
  }
}

// Written for speed (a tenth of the first pass was here): the sums and counters in locals,
// `N` channels (or channels_ when N is 0), and each channel's filters stepped through
// pointers the compiler knows apart, so that it steps several frequencies at once. Every
// filter sees the same sums in the same order as in a plain loop.
template <std::size_t N>
void HumMeter::pushFrames(const float* frames, std::size_t count) {
  const std::size_t ch = N > 0 ? N : channels_;
  const std::size_t nf = frequencies_.size();
  const double* __restrict coefficients = coefficients_.data();
  const auto decimation = double(decimation_);
  double local[N > 0 ? N : 1];
  double* const sums = N > 0 ? local : sums_.data();
  if constexpr (N > 0) {
    for (std::size_t c = 0; c < N; ++c) local[c] = sums_[c];
  }
  std::size_t inSum = inSum_;
  for (std::size_t i = 0; i < count; ++i, frames += ch) {
    for (std::size_t c = 0; c < ch; ++c) sums[c] += frames[c];
    if (++inSum < decimation_) continue;
    inSum = 0;
    for (std::size_t c = 0; c < ch; ++c) {
      const double x = sums[c] / decimation;
      sums[c] = 0;
      double* __restrict s1 = &s1_[c * nf];
      double* __restrict s2 = &s2_[c * nf];
      for (std::size_t f = 0; f < nf; ++f) {
        const double s = x + coefficients[f] * s1[f] - s2[f];
        s2[f] = s1[f];
        s1[f] = s;
      }
    }
    if (++inBlock_ == blockLength_) closeBlock();
  }
  inSum_ = inSum;
  if constexpr (N > 0) {
    for (std::size_t c = 0; c < N; ++c) sums_[c] = local[c];
  }
}

void HumMeter::closeBlock() {
  const std::size_t nf = frequencies_.size();
  for (std::size_t c = 0; c < channels_; ++c) {
    for (std::size_t f = 0; f < nf; ++f) {
      const std::size_t k = c * nf + f;
      const double w = std::acos(coefficients_[f] / 2);
      // Goertzel's last step: the block's DFT coefficient at the frequency, as an amplitude.
      const std::complex<double> y(s1_[k] - s2_[k] * std::cos(w), s2_[k] * std::sin(w));
      blocks_[k].push_back(y * (2.0 / double(blockLength_)));
      s1_[k] = s2_[k] = 0;
    }
  }
  inBlock_ = 0;
}

Hum HumMeter::found(const std::vector<double>& weights) const {
  const std::size_t nf = frequencies_.size();
  const std::size_t lines = nf / 2;
  std::vector<double> power(nf, 0);
  std::size_t blocks = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    blocks = blocks_[f].size();
    for (std::size_t b = 0; b < blocks; ++b) {
      std::complex<double> sum = 0;
      for (std::size_t c = 0; c < channels_ && c < weights.size(); ++c)
        sum += weights[c] * blocks_[c * nf + f][b];
      power[f] += std::norm(sum);
    }
  }
  Hum hum;
  if (blocks == 0) return hum;
  double loudest = 0;
  for (std::size_t m = 0; m < std::size(kMainsHz); ++m) {
    std::vector<double> present;
    double strongest = 0;
    for (int k = 0; k < kHarmonics; ++k) {
      const std::size_t f = m * kHarmonics + static_cast<std::size_t>(k);
      const double amplitude = std::sqrt(power[f] / double(blocks));
      if (power[f] > kStandsOut * power[f + lines] && amplitude > kAudible) {
        present.push_back(frequencies_[f]);
        strongest = std::max(strongest, amplitude);
      }
    }
    if (!present.empty() && strongest > loudest) {
      loudest = strongest;
      hum.hz = kMainsHz[m];
      hum.harmonics = present;
      hum.amplitude = strongest;
    }
  }
  return hum;
}

HumFilter::HumFilter(const std::vector<double>& frequencies, double rate) {
  for (double f : frequencies) {
    const double w = 2 * std::numbers::pi * f / rate;
    const double q = f / kNotchWidthHz;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    notches_.push_back({-2 * std::cos(w) / a0, -2 * std::cos(w) / a0, (1 - alpha) / a0, 1 / a0});
  }
}

void HumFilter::apply(float* x, std::size_t count) {
  for (Notch& n : notches_) {
    for (std::size_t i = 0; i < count; ++i) {
      const double in = x[i];
      const double out = n.gain * (in + n.x2) + n.b1 * n.x1 - n.a1 * n.y1 - n.a2 * n.y2;
      n.x2 = n.x1;
      n.x1 = in;
      n.y2 = n.y1;
      n.y1 = out;
      x[i] = static_cast<float>(out);
    }
  }
}

}  // namespace ddv::prep
