#include "prep/gaussian.h"

#include <cmath>
#include <numbers>

namespace ddv::prep {

double gaussianSigma(double cutoffHz, double rate) {
  // The bell's gain is exp(-(2 pi sigma f)^2 / 2); it is 1/sqrt(2) where 2 pi sigma f = sqrt(ln 2).
  return std::sqrt(std::numbers::ln2) / (2 * std::numbers::pi * cutoffHz) * rate;
}

GaussianFilter::GaussianFilter(double sigma) {
  if (sigma <= 0) return;
  reach_ = static_cast<std::size_t>(std::ceil(4 * sigma));
  std::vector<double> weights(reach_ + 1);
  double sum = 0;
  for (std::size_t k = 0; k <= reach_; ++k) {
    const double u = static_cast<double>(k) / sigma;
    weights[k] = std::exp(-0.5 * u * u);
    sum += k == 0 ? weights[k] : 2 * weights[k];
  }
  for (double w : weights) kernel_.push_back(static_cast<float>(w / sum));
}

void GaussianFilter::push(const float* x, std::size_t count, std::vector<float>& out) {
  if (count == 0) return;
  if (reach_ == 0) {
    out.insert(out.end(), x, x + count);
    return;
  }
  if (!started_) {
    history_.assign(reach_, x[0]);
    started_ = true;
  }
  history_.insert(history_.end(), x, x + count);
  const std::size_t window = 2 * reach_ + 1;
  if (history_.size() < window) return;
  const std::size_t made = history_.size() - window + 1;
  const std::size_t start = out.size();
  out.resize(start + made);
  const float* h = history_.data();
  const float* k = kernel_.data();
  // The hot loop: the bell is symmetric, so each pair of samples shares one weight.
  for (std::size_t i = 0; i < made; ++i) {
    const float* centre = h + i + reach_;
    float acc = k[0] * centre[0];
    for (std::size_t j = 1; j <= reach_; ++j)
      acc += k[j] * (centre[-static_cast<std::ptrdiff_t>(j)] + centre[j]);
    out[start + i] = acc;
  }
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(made));
}

void GaussianFilter::finish(std::vector<float>& out) {
  if (reach_ == 0 || !started_) return;
  const float last = history_.back();
  // The last `reach_` samples in the history have not been the centre yet: the last
  // sample, repeated, completes their windows.
  std::vector<float> tail(reach_, last);
  push(tail.data(), tail.size(), out);
  started_ = false;
  history_.clear();
}

std::vector<float> gaussianLowPass(const std::vector<float>& x, double sigma) {
  std::vector<float> y;
  y.reserve(x.size());
  GaussianFilter filter(sigma);
  filter.push(x.data(), x.size(), y);
  filter.finish(y);
  return y;
}

double gaussianStep(double t, double sigma) {
  if (sigma <= 0) return t >= 0 ? 1.0 : 0.0;
  return 0.5 * std::erfc(-t / (sigma * std::numbers::sqrt2));
}

}  // namespace ddv::prep
