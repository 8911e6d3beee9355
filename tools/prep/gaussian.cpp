#include "prep/gaussian.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ddv::prep {

double gaussianSigma(double cutoffHz, double rate) {
  // The bell's gain is exp(-(2 pi sigma f)^2 / 2); it is 1/sqrt(2) where 2 pi sigma f = sqrt(ln 2).
  return std::sqrt(std::numbers::ln2) / (2 * std::numbers::pi * cutoffHz) * rate;
}

std::vector<float> gaussianLowPass(const std::vector<float>& x, double sigma) {
  if (x.empty() || sigma <= 0) return x;
  const int reach = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int k = -reach; k <= reach; ++k) {
    kernel[k + reach] = std::exp(-0.5 * (k / sigma) * (k / sigma));
    sum += kernel[k + reach];
  }
  for (double& weight : kernel) weight /= sum;

  const auto n = static_cast<std::ptrdiff_t>(x.size());
  std::vector<float> y(x.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    double acc = 0;
    if (i >= reach && i + reach < n) {
      for (int k = -reach; k <= reach; ++k) acc += kernel[k + reach] * x[i + k];
    } else {
      for (int k = -reach; k <= reach; ++k)
        acc += kernel[k + reach] * x[std::clamp<std::ptrdiff_t>(i + k, 0, n - 1)];
    }
    y[i] = static_cast<float>(acc);
  }
  return y;
}

double gaussianStep(double t, double sigma) {
  if (sigma <= 0) return t >= 0 ? 1.0 : 0.0;
  return 0.5 * std::erfc(-t / (sigma * std::numbers::sqrt2));
}

}  // namespace ddv::prep
