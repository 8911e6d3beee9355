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

double typicalPeakSwing(const std::vector<float>& x, std::size_t cell) {
  std::vector<float> peaks;
  for (std::size_t start = 0; start < x.size(); start += cell) {
    float peak = 0;
    for (std::size_t i = start; i < std::min(x.size(), start + cell); ++i) {
      peak = std::max(peak, std::fabs(x[i]));
    }
    peaks.push_back(peak);
  }
  if (peaks.empty()) return 0;
  std::vector<float> sorted = peaks;
  const auto top = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 99 / 100);
  std::nth_element(sorted.begin(), top, sorted.end());
  const float floor = *top / 4;
  if (*top <= 1e-6f) return 0;
  std::vector<float> loud;
  for (float peak : peaks) {
    if (peak >= floor) loud.push_back(peak);
  }
  const auto middle = loud.begin() + static_cast<std::ptrdiff_t>(loud.size() / 2);
  std::nth_element(loud.begin(), middle, loud.end());
  return *middle;
}

}  // namespace ddv::prep
