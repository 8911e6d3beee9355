#include "ideal_detector.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

namespace ddv::bench {
namespace {

// Renders of every kGroups-th boundary's doublet alone: far enough apart (256 samples) that
// one doublet's window holds none of the next one's body.
constexpr int kGroups = 8;
// Samples either side of a doublet that its window covers: the channel's low-pass rings for
// a few samples; whitening spreads the response further.
constexpr int kPlainMargin = 24;
constexpr int kWhitenedMargin = 96;
// Boundaries decided before and after a copy's bits, so that its first and last bits have
// a trellis on either side.
constexpr int kContext = 8;
// The whitening's spectrum: Welch's method over segments of this many samples.
constexpr int kSegment = 1024;
constexpr double kBandLowHz = 100, kBandHighHz = 8000;

// FFTW's planner is not safe to call from several threads at once.
std::mutex plannerLock;

// `x` filtered by the zero-phase filter `h` (odd length, centred), by overlap-add.
std::vector<float> filtered(std::span<const float> x, const std::vector<float>& h) {
  const int taps = static_cast<int>(h.size());
  const int half = taps / 2;
  const int block = 8192;
  const int n = block + taps - 1;
  const int bins = n / 2 + 1;
  std::vector<float> buffer(static_cast<std::size_t>(n));
  std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(bins)), hs(spectrum.size());
  fftwf_plan forward, backward;
  {
    std::lock_guard<std::mutex> lock(plannerLock);
    forward = fftwf_plan_dft_r2c_1d(
        n, buffer.data(), reinterpret_cast<fftwf_complex*>(spectrum.data()), FFTW_ESTIMATE);
    backward = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(spectrum.data()),
                                     buffer.data(), FFTW_ESTIMATE);
  }
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  std::copy(h.begin(), h.end(), buffer.begin());
  fftwf_execute(forward);
  hs = spectrum;
  std::vector<float> out(x.size() + static_cast<std::size_t>(taps), 0.0f);
  for (std::size_t start = 0; start < x.size(); start += block) {
    const std::size_t count = std::min<std::size_t>(block, x.size() - start);
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(start), count, buffer.begin());
    fftwf_execute(forward);
    for (int m = 0; m < bins; ++m) spectrum[m] *= hs[m] / static_cast<float>(n);
    fftwf_execute(backward);
    for (int j = 0; j < n && start + j < out.size(); ++j) out[start + j] += buffer[j];
  }
  {
    std::lock_guard<std::mutex> lock(plannerLock);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
  }
  // Output sample i of the centred filter is the convolution's sample i + half.
  return std::vector<float>(out.begin() + half,
                            out.begin() + half + static_cast<std::ptrdiff_t>(x.size()));
}

// The whitening filter of the noise in `noise`: the inverse square root of its spectrum
// (Welch, Hann segments, half overlap) within the band, nothing outside, as a zero-phase
// FIR of kSegment - 1 taps under a Hann window. The noise it leaves has a spectrum of 1
// (per sample) in the band.
std::vector<float> whiteningFilter(std::span<const float> noise, double rate) {
  const int n = kSegment;
  std::vector<double> window(n), psd(n / 2 + 1, 0.0);
  double windowPower = 0;
  for (int j = 0; j < n; ++j) {
    window[j] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / n);
    windowPower += window[j] * window[j];
  }
  std::vector<double> buffer(n);
  std::vector<std::complex<double>> spectrum(n / 2 + 1);
  fftw_plan plan;
  {
    std::lock_guard<std::mutex> lock(plannerLock);
    plan = fftw_plan_dft_r2c_1d(n, buffer.data(), reinterpret_cast<fftw_complex*>(spectrum.data()),
                                FFTW_ESTIMATE);
  }
  int segments = 0;
  for (std::size_t start = 0; start + n <= noise.size(); start += n / 2, ++segments) {
    for (int j = 0; j < n; ++j) buffer[j] = noise[start + j] * window[j];
    fftw_execute(plan);
    for (int m = 0; m <= n / 2; ++m) psd[m] += std::norm(spectrum[m]);
  }
  for (double& p : psd) p /= std::max(1, segments) * windowPower;
  // The filter's spectrum, real and even: its inverse transform is the zero-phase filter.
  std::vector<double> gain(n / 2 + 1);
  for (int m = 0; m <= n / 2; ++m) {
    const double hz = rate * m / n;
    gain[m] = hz >= kBandLowHz && hz <= kBandHighHz && psd[m] > 0 ? 1 / std::sqrt(psd[m]) : 0;
  }
  std::vector<float> h(n - 1);
  for (int j = -(n / 2 - 1); j <= n / 2 - 1; ++j) {
    double sum = gain[0];
    for (int m = 1; m < n / 2; ++m) sum += 2 * gain[m] * std::cos(2 * std::numbers::pi * m * j / n);
    sum += gain[n / 2] * std::cos(std::numbers::pi * j);
    const double taper = 0.5 + 0.5 * std::cos(std::numbers::pi * j / (n / 2));
    h[j + n / 2 - 1] = static_cast<float>(sum / n * taper);
  }
  {
    std::lock_guard<std::mutex> lock(plannerLock);
    fftw_destroy_plan(plan);
  }
  return h;
}

double logSumExp(double a, double b) {
  const double m = std::max(a, b);
  return m + std::log1p(std::exp(-std::fabs(a - b)));
}

}  // namespace

IdealChannel::IdealChannel(const synth::Channel& channel, const synth::TapeImage& image)
    : channel_(channel), image_(image) {
  synth::Channel clean = channel;
  clean.noise = synth::Noise::None;
  clean.dcOffset = 0;
  const std::vector<std::uint8_t> bits = synth::bitsOf(image.bytes);
  const std::size_t cells = bits.size();
  samples_ =
      static_cast<std::size_t>(std::ceil(synth::recordingSeconds(clean, cells) * clean.sampleRate));
  // Only the boundaries around the copies are decided.
  std::vector<bool> wanted(cells, false);
  for (const synth::CopyPlace& c : image.copies) {
    const auto first = static_cast<std::ptrdiff_t>((c.mark + 1) * 8) - 1 - kContext;
    for (std::ptrdiff_t k = first; k <= first + kCopyBits + 2 * kContext; ++k) {
      if (k >= 0 && k + 1 < static_cast<std::ptrdiff_t>(cells))
        wanted[static_cast<std::size_t>(k)] = true;
    }
  }
  boundaries_.resize(cells);
  std::vector<std::vector<std::int8_t>> groups(kGroups, std::vector<std::int8_t>(2 * cells, 0));
  for (std::size_t k = 0; k + 1 < cells; ++k) {
    if (!wanted[k]) continue;
    const int g = static_cast<int>(k % kGroups);
    groups[g][2 * k + 1] = 1;
    groups[g][2 * k + 2] = -1;
    const double start = synth::cellTime(clean, static_cast<double>(k) + 0.5) * clean.sampleRate;
    const double end = synth::cellTime(clean, static_cast<double>(k) + 1.5) * clean.sampleRate;
    Boundary& b = boundaries_[k];
    b.group = g;
    b.first = static_cast<std::int64_t>(std::floor(start));
    b.length = static_cast<int>(std::ceil(end) - std::floor(start));
  }
  for (const std::vector<std::int8_t>& levels : groups)
    renders_.push_back(synth::renderWaveform(levels, clean));
}

std::vector<IdealCopy> decideCopies(const IdealChannel& known, std::span<const float> take,
                                    std::span<const float> noiseOnly, bool whiten) {
  // The take and the responses, whitened (or scaled to a noise of deviation 1).
  std::vector<float> r;
  std::vector<std::vector<float>> g;
  int margin = kPlainMargin;
  if (whiten) {
    const std::vector<float> h = whiteningFilter(noiseOnly, known.channel().sampleRate);
    r = filtered(take, h);
    for (int group = 0; group < kGroups; ++group) g.push_back(filtered(known.render(group), h));
    margin = kWhitenedMargin;
  } else {
    double power = 0;
    for (const float v : noiseOnly) power += double(v) * v;
    const auto scale =
        static_cast<float>(1 / std::sqrt(power / std::max<std::size_t>(1, noiseOnly.size())));
    r.assign(take.begin(), take.end());
    for (float& v : r) v *= scale;
    for (int group = 0; group < kGroups; ++group) {
      g.push_back(known.render(group));
      for (float& v : g.back()) v *= scale;
    }
  }
  const auto size = static_cast<std::int64_t>(std::min(r.size(), g[0].size()));
  const auto from = [&](std::size_t k) { return known.boundary(k).first - margin; };
  const auto to = [&](std::size_t k) {
    return known.boundary(k).first + known.boundary(k).length + margin;
  };
  std::vector<IdealCopy> out;
  for (const synth::CopyPlace& c : known.image().copies) {
    const std::size_t firstCell = (c.mark + 1) * 8;
    const std::size_t k0 = firstCell - 1 - kContext;
    const int count = kCopyBits + 1 + 2 * kContext;   // boundaries k0 .. k0 + count - 1
    std::vector<double> y(count), cross(count, 0.0);  // cross[i]: R(k0 + i - 1, k0 + i)
    for (int i = 0; i < count; ++i) {
      const std::size_t k = k0 + static_cast<std::size_t>(i);
      const std::vector<float>& gk = g[known.boundary(k).group];
      double sum = 0;
      for (std::int64_t t = std::max<std::int64_t>(0, from(k)); t < std::min(size, to(k)); ++t)
        sum += double(r[t]) * gk[t];
      y[i] = sum;
      if (i == 0) continue;
      const std::vector<float>& gp = g[known.boundary(k - 1).group];
      double rr = 0;
      for (std::int64_t t = std::max<std::int64_t>(0, std::max(from(k), from(k - 1)));
           t < std::min(size, std::min(to(k), to(k - 1))); ++t)
        rr += double(gk[t]) * gp[t];
      cross[i] = rr;
    }
    // States: 0 for s = +1, 1 for s = -1. Branch metric from s' to s at boundary i.
    const auto level = [](int state) { return state == 0 ? 1.0 : -1.0; };
    const auto branch = [&](int i, int before, int after) {
      return level(after) * y[i] - level(before) * level(after) * cross[i];
    };
    std::vector<std::array<double, 2>> alpha(count), beta(count), best(count);
    std::vector<std::array<int, 2>> back(count);
    for (int s = 0; s < 2; ++s) alpha[0][s] = best[0][s] = level(s) * y[0];
    for (int i = 1; i < count; ++i) {
      for (int s = 0; s < 2; ++s) {
        const double a0 = alpha[i - 1][0] + branch(i, 0, s), a1 = alpha[i - 1][1] + branch(i, 1, s);
        alpha[i][s] = logSumExp(a0, a1);
        const double b0 = best[i - 1][0] + branch(i, 0, s), b1 = best[i - 1][1] + branch(i, 1, s);
        best[i][s] = std::max(b0, b1);
        back[i][s] = b0 >= b1 ? 0 : 1;
      }
    }
    beta[count - 1] = {0.0, 0.0};
    for (int i = count - 2; i >= 0; --i) {
      for (int s = 0; s < 2; ++s) {
        beta[i][s] =
            logSumExp(branch(i + 1, s, 0) + beta[i + 1][0], branch(i + 1, s, 1) + beta[i + 1][1]);
      }
    }
    std::vector<int> path(count);
    path[count - 1] = best[count - 1][0] >= best[count - 1][1] ? 0 : 1;
    for (int i = count - 1; i > 0; --i) path[i - 1] = back[i][path[i]];
    IdealCopy copy;
    copy.record = c.record;
    copy.copy = c.copy;
    for (int b = 0; b < kCopyBits; ++b) {
      // Cell firstCell + b is bit b: its boundary is i, the one before it i - 1.
      const int i = static_cast<int>(firstCell + b - k0);
      copy.bits[b] = path[i] == path[i - 1] ? 1 : 0;
      double same = -1e300, other = -1e300;
      for (int p = 0; p < 2; ++p) {
        for (int s = 0; s < 2; ++s) {
          const double m = alpha[i - 1][p] + branch(i, p, s) + beta[i][s];
          (p == s ? same : other) = logSumExp(p == s ? same : other, m);
        }
      }
      copy.llr[b] = static_cast<float>(same - other);
    }
    out.push_back(copy);
  }
  return out;
}

}  // namespace ddv::bench
