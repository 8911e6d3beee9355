#include "prep/level.h"

#include <algorithm>
#include <cmath>

namespace ddv::prep {

double removeDc(std::vector<float>& x, std::size_t window) {
  if (x.empty()) return 0;
  std::vector<double> prefix(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + x[i];
  const double overall = prefix.back() / x.size();
  const std::size_t half = std::max<std::size_t>(window / 2, 1);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t from = i > half ? i - half : 0;
    const std::size_t to = std::min(x.size(), i + half + 1);
    y[i] = static_cast<float>(x[i] - (prefix[to] - prefix[from]) / (to - from));
  }
  x = std::move(y);
  return overall;
}

namespace {

// Peaks below -80 dBFS (a few steps of 16-bit quantisation, dither, a resampler's ripple)
// are silence: no tape signal lies that low.
constexpr float kSilence = 1e-4f;

// The peak of every `cell`-sample stretch, and the least peak of a stretch that carries
// signal (0 when nothing stands out of digital silence).
struct StretchPeaks {
  std::vector<float> peaks;
  float floor = 0;
};

StretchPeaks stretchPeaks(const std::vector<float>& x, std::size_t cell) {
  StretchPeaks result;
  for (std::size_t start = 0; start < x.size(); start += cell) {
    float peak = 0;
    for (std::size_t i = start; i < std::min(x.size(), start + cell); ++i) {
      peak = std::max(peak, std::fabs(x[i]));
    }
    result.peaks.push_back(peak);
  }
  if (result.peaks.empty()) return result;
  std::vector<float> sorted = result.peaks;
  const auto top = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 99 / 100);
  std::nth_element(sorted.begin(), top, sorted.end());
  if (*top > kSilence) result.floor = *top / 4;
  return result;
}

float median(std::vector<float> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

double typicalPeakSwing(const std::vector<float>& x, std::size_t cell) {
  const StretchPeaks s = stretchPeaks(x, cell);
  if (s.floor <= 0) return 0;
  std::vector<float> loud;
  for (float peak : s.peaks) {
    if (peak >= s.floor) loud.push_back(peak);
  }
  return median(std::move(loud));
}

double typicalFlatSwing(const std::vector<float>& x, std::size_t cell) {
  const StretchPeaks s = stretchPeaks(x, cell);
  if (s.floor <= 0) return 0;
  std::vector<float> swings;
  for (std::size_t k = 0; k < s.peaks.size(); ++k) {
    if (s.peaks[k] < s.floor) continue;
    for (std::size_t i = k * cell; i < std::min(x.size(), (k + 1) * cell); ++i) {
      swings.push_back(std::fabs(x[i]));
    }
  }
  return median(std::move(swings));
}

}  // namespace ddv::prep
