#include "receiver/receiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "receiver/copy_framer.h"
#include "receiver/soft_record.h"

namespace ddv::receiver {
namespace {

constexpr int kHalfTaps = 48;  // window points either side of a boundary, a 32nd cell apart
constexpr int kTaps = 2 * kHalfTaps + 1;
constexpr int kTapsPerCell = 32;
using Window = std::array<float, kTaps>;

constexpr int kSearchCells = 128;  // a search block
constexpr double kSlowest = 1.25;  // cell lengths searched, times the nominal one
constexpr double kFastest = 0.8;
constexpr int kSearchPhases = 16;
// The doublet's size is sampled every nominal cell / kLineStep for the spectrum, whose
// kLinePeaks strongest lines are searched finely when they stand kLineContrast times above
// the spectrum's median: hiss alone gives lines up to about 15 times it, the tape signal
// in hiss far below the receiver's working point (-8 dB) 20 to 70 times, and at -4 dB
// hundreds.
constexpr int kLineStep = 4;
constexpr std::size_t kLinePeaks = 3;
constexpr double kLineContrast = 16;
constexpr double kLockContrast = 1.45;  // best phase over the mean of all phases
constexpr double kLostContrast = 1.3;   // boundary doublet over the quarter-cell one
constexpr double kPhaseGain = 0.15, kFrequencyGain = 0.004;
constexpr double kLevelSmoothing = 1.0 / 64;
constexpr int kSettleCells = 64;  // cells after a lock before it can be lost

constexpr int kDelayCells = 2048;  // cells held before they are sent
constexpr int kLocalCells = 8;     // either side: the local level of a dropout
constexpr double kMomentSmoothing = 1.0 / 256;
constexpr int kMaxTrainingCopies = 24;

double logCosh(double x) {
  const double a = std::fabs(x);
  return a + std::log1p(std::exp(-2 * a)) - std::log(2.0);
}

// The ratio that s(k) = s(k - 1) (a 1 bit) from the two levels' ratios.
float bitRatio(double before, double after) {
  return static_cast<float>(logCosh((before + after) / 2) - logCosh((before - after) / 2));
}

// Solves (a + ridge) w = b for the symmetric positive matrix a, by Cholesky.
bool solve(std::vector<double> a, std::vector<double> b, std::vector<double>& w) {
  const int n = static_cast<int>(b.size());
  double trace = 0;
  for (int i = 0; i < n; ++i) trace += a[i * n + i];
  for (int i = 0; i < n; ++i) a[i * n + i] += 1e-4 * trace / n + 1e-12;
  for (int j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (int k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    a[j * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (int k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / d;
    }
  }
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= a[i * n + k] * b[k];
    b[i] = s / a[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < n; ++k) s -= a[k * n + i] * b[k];
    b[i] = s / a[i * n + i];
  }
  w = b;
  return true;
}

}  // namespace

struct Receiver::Impl {
  Impl(SoftBitSink& s, const ReceiverSettings& settings)
      : sink(s), nominal(settings.sampleRate / settings.cellsPerSecond) {
    cum.push_back(0);
    resetFilter();
  }

  SoftBitSink& sink;
  const double nominal;

  // The samples from `base` on, and their running sum (cum[i]: the sum before sample i).
  std::vector<float> samples;
  std::vector<double> cum;
  std::int64_t base = 0;
  bool ended = false;

  // The clock.
  bool tracking = false;
  double searchFrom = 0;  // absolute sample where the next search block starts
  double tau = 0;         // the next boundary
  double period = 0;
  double level = 0;  // the slow mean of the boundary doublet
  double off = 0;
  int sinceLock = 0;
  bool firstOfLock = false;

  // Cells read and not yet sent.
  struct Cell {
    double start = 0;        // where it begins (the boundary before)
    bool opensLock = false;  // no boundary before it in this lock: no bit
    Window x{};
    float tentative = 0;  // the level estimated with the filter as it stands
  };
  std::deque<Cell> cells;
  std::int64_t frontIndex = 0;  // absolute number of cells.front()

  // The receiver's own framing of its tentative bits (`at`: the cell's number).
  CopyFramer framer;

  // The filter and its training.
  std::vector<float> w;
  std::vector<double> xx = std::vector<double>(kTaps * kTaps, 0.0),
                      xs = std::vector<double>(kTaps, 0.0);
  int trainingCopies = 0;

  // Calibration: smoothed second and fourth moments of the levels sent.
  bool calibrated = false;
  double m2 = 0, m4 = 0;
  double previousRatio = 0;
  bool previousValid = false;

  std::vector<SoftBit> out;
  std::vector<double> line;  // the search's doublet sizes

  void resetFilter() {
    w.assign(kTaps, 0.0f);
    // The plain doublet: + the half cell before the boundary, - the half cell after.
    for (int j = 0; j < kTaps; ++j) {
      const int at = j - kHalfTaps;
      if (at >= -kTapsPerCell / 2 && at < 0) w[j] = 1.0f;
      if (at > 0 && at <= kTapsPerCell / 2) w[j] = -1.0f;
    }
  }

  std::int64_t end() const { return base + static_cast<std::int64_t>(samples.size()); }

  double sumBefore(double t) const {
    const double u = t - static_cast<double>(base);
    if (u <= 0) return cum.front();
    const double last = static_cast<double>(samples.size());
    if (u >= last) return cum.back();
    const auto i = static_cast<std::size_t>(u);
    const double f = u - static_cast<double>(i);
    return cum[i] + f * samples[i];
  }
  double sampleAt(double t) const {
    const double u = t - static_cast<double>(base);
    if (u < 0 || u >= static_cast<double>(samples.size()) - 1) return 0;
    const auto i = static_cast<std::size_t>(u);
    const double f = u - static_cast<double>(i);
    return samples[i] + f * (samples[i + 1] - samples[i]);
  }
  // The doublet at `t`: the half cell before it less the half cell after.
  double doublet(double t, double p) const {
    return 2 * sumBefore(t) - sumBefore(t - p / 2) - sumBefore(t + p / 2);
  }

  void append(std::span<const float> s) {
    for (const float v : s) {
      samples.push_back(v);
      cum.push_back(cum.back() + v);
    }
    run();
    trim();
  }

  // Drops the samples no cell needs any more.
  void trim() {
    const double keep = (tracking ? tau : searchFrom) - 3 * nominal * kSlowest;
    const auto cut = static_cast<std::int64_t>(std::floor(keep)) - base;
    if (cut < 65536) return;
    const double removed = cum[static_cast<std::size_t>(cut)];
    samples.erase(samples.begin(), samples.begin() + cut);
    cum.erase(cum.begin(), cum.begin() + cut);
    for (double& c : cum) c -= removed;
    base += cut;
  }

  void run() {
    for (;;) {
      if (tracking) {
        if (tau + 2 * period + 2 >= static_cast<double>(end())) return;
        step();
      } else {
        const double span = kSearchCells * nominal * kSlowest + nominal * kSlowest;
        if (searchFrom + span + 2 >= static_cast<double>(end()) && !ended) return;
        if (searchFrom + 4 * nominal >= static_cast<double>(end())) return;
        search();
      }
    }
  }

  // The summed |doublet| over the block's cells at period p and the phases searched, their
  // mean over the phases in `mean`; the best phase's sum, its boundary in `phaseAt`.
  double phaseSums(double p, int blockCells, double& mean, double& phaseAt) const {
    double best = -1, all = 0;
    for (int f = 0; f < kSearchPhases; ++f) {
      const double phase = p * (f + 0.5) / kSearchPhases;
      double s = 0;
      for (int k = 0; k < blockCells; ++k)
        s += std::fabs(doublet(searchFrom + phase + k * p + p / 2, p));
      all += s;
      if (s > best) {
        best = s;
        phaseAt = phase + p / 2;
      }
    }
    mean = all / kSearchPhases;
    return best;
  }

  // Looks for the clock in the block from searchFrom. Trying every cell length and phase
  // finely costs thousands of doublets a sample, and hiss between the files is searched
  // all the time; so the cell rate is found first as the strongest line in the spectrum of
  // the doublet's size (the code changes level at every boundary), and only the lengths
  // about the strongest few lines are tried finely.
  void search() {
    const double available = static_cast<double>(end()) - searchFrom - 2 * nominal * kSlowest;
    const int blockCells =
        std::min(kSearchCells, static_cast<int>(available / (nominal * kSlowest)));
    if (blockCells < 8) {
      searchFrom = static_cast<double>(end());
      return;
    }
    const double step = nominal / (kSearchPhases * blockCells);
    const double span = blockCells * nominal;
    const double h = nominal / kLineStep;
    const int points = static_cast<int>(span / h);
    line.resize(static_cast<std::size_t>(points));
    double lineMean = 0;
    for (int i = 0; i < points; ++i) {
      line[static_cast<std::size_t>(i)] = std::fabs(doublet(searchFrom + nominal + i * h, nominal));
      lineMean += line[static_cast<std::size_t>(i)];
    }
    lineMean /= points;
    // Frequencies in cells per point, half a bin apart over the lengths searched.
    const double fLow = h / (nominal * kSlowest), fHigh = h / (nominal * kFastest);
    const double df = 0.5 / points;
    struct Line {
      double f, power;
    };
    std::vector<Line> spectrum;
    for (double f = fLow; f <= fHigh; f += df) {
      const double turn = 2 * std::numbers::pi * f;
      const double c = std::cos(turn), s = std::sin(turn);
      double re = 1, im = 0, sumRe = 0, sumIm = 0;
      for (int i = 0; i < points; ++i) {
        const double v = line[static_cast<std::size_t>(i)] - lineMean;
        sumRe += v * re;
        sumIm += v * im;
        const double r = re * c - im * s;
        im = re * s + im * c;
        re = r;
      }
      spectrum.push_back({f, sumRe * sumRe + sumIm * sumIm});
    }
    // The strongest local peaks.
    std::vector<Line> peaks;
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
      const bool left = i == 0 || spectrum[i].power >= spectrum[i - 1].power;
      const bool right = i + 1 == spectrum.size() || spectrum[i].power > spectrum[i + 1].power;
      if (left && right) peaks.push_back(spectrum[i]);
    }
    std::sort(peaks.begin(), peaks.end(),
              [](const Line& a, const Line& b) { return a.power > b.power; });
    if (peaks.size() > kLinePeaks) peaks.resize(kLinePeaks);
    std::vector<double> powers;
    for (const Line& l : spectrum) powers.push_back(l.power);
    const auto middle = powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 2);
    std::nth_element(powers.begin(), middle, powers.end());
    std::erase_if(peaks, [&](const Line& l) { return l.power < kLineContrast * *middle; });

    double best = 0, bestPeriod = nominal, bestPhase = 0, bestMean = 1;
    for (const Line& peak : peaks) {
      const double centre = h / peak.f;
      // A bin either side: the length within a bin's width of the line's.
      const double reach = centre * centre / (h * points);
      const double from = std::max(nominal * kFastest, centre - reach);
      const double to = std::min(nominal * kSlowest, centre + reach);
      for (double p = from; p <= to; p += step) {
        double mean = 0, phaseAt = 0;
        const double sum = phaseSums(p, blockCells, mean, phaseAt);
        if (sum > best) {
          best = sum;
          bestPeriod = p;
          bestPhase = phaseAt;
          bestMean = mean;
        }
      }
    }
    if (best > kLockContrast * bestMean) {
      tracking = true;
      tau = searchFrom + bestPhase;
      period = bestPeriod;
      level = best / blockCells;
      off = level / 2;
      sinceLock = 0;
      firstOfLock = true;
      return;
    }
    searchFrom += blockCells * nominal / 2;
  }

  // One boundary: the loop's correction, the cell, the lock's check.
  void step() {
    const double e = (std::fabs(doublet(tau + period / 16, period)) -
                      std::fabs(doublet(tau - period / 16, period))) /
                     std::max(level, 1e-9);
    const double delta = std::clamp(e * period / 6, -period / 4, period / 4);
    tau += kPhaseGain * delta;
    period = std::clamp(period + kFrequencyGain * delta, nominal * kFastest, nominal * kSlowest);
    const double y = doublet(tau, period);
    level += (std::fabs(y) - level) * kLevelSmoothing;
    off += (std::fabs(doublet(tau + period / 4, period)) - off) * kLevelSmoothing;

    Cell c;
    c.start = tau - period;
    c.opensLock = firstOfLock;
    firstOfLock = false;
    const double spacing = period / kTapsPerCell;
    for (int j = 0; j < kTaps; ++j)
      c.x[j] = static_cast<float>(sampleAt(tau + (j - kHalfTaps) * spacing));
    c.tentative = estimate(c.x);
    addCell(c);

    tau += period;
    if (++sinceLock > kSettleCells && level < kLostContrast * off) {
      tracking = false;
      searchFrom = tau;
    }
  }

  float estimate(const Window& x) const {
    double s = 0;
    for (int j = 0; j < kTaps; ++j) s += double(w[j]) * x[j];
    return static_cast<float>(s);
  }

  void addCell(const Cell& c) {
    cells.push_back(c);
    frame();
    while (static_cast<int>(cells.size()) > kDelayCells + kLocalCells) sendFront();
  }

  const Cell& cell(std::int64_t index) const {
    return cells[static_cast<std::size_t>(index - frontIndex)];
  }

  // The tentative bit of the newest cell into the receiver's own framer.
  void frame() {
    const Cell& c = cells.back();
    if (c.opensLock || cells.size() < 2) {
      framer.reset();
      return;
    }
    const Cell& before = cells[cells.size() - 2];
    const bool bit = (c.tentative > 0) == (before.tentative > 0);
    const std::int64_t index = frontIndex + static_cast<std::int64_t>(cells.size()) - 1;
    // The boundary before the mark's first cell has a known level too.
    if (framer.add({index, bit ? 1.0f : -1.0f}) && decide(framer.copy().llrs).passes)
      train(framer.copy().markAt - 1, index);
  }

  // A copy that passed its check: its levels are known (the tentative ones), and train the
  // filter by least squares.
  void train(std::int64_t first, std::int64_t last) {
    if (trainingCopies >= kMaxTrainingCopies || first < frontIndex) return;
    for (std::int64_t k = first; k <= last; ++k) {
      const Cell& c = cell(k);
      const double s = c.tentative > 0 ? 1 : -1;
      for (int i = 0; i < kTaps; ++i) {
        xs[i] += s * c.x[i];
        const double xi = c.x[i];
        double* row = &xx[i * kTaps];
        for (int j = 0; j <= i; ++j) row[j] += xi * c.x[j];
      }
    }
    ++trainingCopies;
    // Two copies at least, so that the sums are not singular.
    if (trainingCopies < 2) return;
    std::vector<double> full = xx;
    for (int i = 0; i < kTaps; ++i)
      for (int j = i + 1; j < kTaps; ++j) full[i * kTaps + j] = full[j * kTaps + i];
    std::vector<double> solved;
    if (!solve(full, xs, solved)) return;
    for (int j = 0; j < kTaps; ++j) w[j] = static_cast<float>(solved[j]);
    for (Cell& c : cells) c.tentative = estimate(c.x);
    calibrated = false;
  }

  // The front cell leaves, decided with the filter as it stands.
  void sendFront() {
    if (!calibrated) calibrate();
    // Every cell's tentative level is its estimate with the filter as it stands: training
    // estimates them all again.
    const std::size_t reach = std::min<std::size_t>(cells.size(), 2 * kLocalCells + 1);
    Cell& c = cells.front();
    const double v = c.tentative;
    m2 += (v * v - m2) * kMomentSmoothing;
    m4 += (v * v * v * v - m4) * kMomentSmoothing;
    const double mu4 = std::max(0.0, (3 * m2 * m2 - m4) / 2);
    const double mu = std::sqrt(std::sqrt(mu4));
    const double noise = std::max(m2 - mu * mu, 1e-12 + 1e-6 * m2);
    // The local level: the levels about this cell, less the noise.
    double local = 0;
    for (std::size_t i = 0; i < reach; ++i)
      local += double(cells[i].tentative) * cells[i].tentative;
    local = local / static_cast<double>(reach) - noise;
    const double localMu = std::sqrt(std::max(local, 0.0025 * mu * mu));
    const double ratio = 2 * std::min(localMu, 1.5 * mu) * v / noise;
    if (!c.opensLock && previousValid)
      out.push_back(
          {static_cast<std::int64_t>(std::lround(c.start)), bitRatio(previousRatio, ratio)});
    previousRatio = ratio;
    previousValid = true;
    cells.pop_front();
    ++frontIndex;
    if (out.size() >= 4096) flush();
  }

  // The moments' starting values, from the cells held.
  void calibrate() {
    double s2 = 0, s4 = 0;
    for (const Cell& c : cells) {
      const double v = estimate(c.x);
      s2 += v * v;
      s4 += v * v * v * v;
    }
    const auto n = static_cast<double>(std::max<std::size_t>(1, cells.size()));
    m2 = s2 / n;
    m4 = s4 / n;
    calibrated = true;
  }

  void flush() {
    if (out.empty()) return;
    sink.take(out);
    out.clear();
  }

  void finish() {
    ended = true;
    run();
    while (!cells.empty()) {
      // The last cells have fewer neighbours: the local level from those there are.
      sendFront();
    }
    flush();
  }
};

Receiver::Receiver(SoftBitSink& sink, const ReceiverSettings& settings)
    : impl_(std::make_unique<Impl>(sink, settings)) {}

Receiver::~Receiver() = default;

void Receiver::push(std::span<const float> samples) { impl_->append(samples); }

void Receiver::push(std::span<const std::uint8_t> samples) {
  std::vector<float> v(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) v[i] = static_cast<float>(samples[i]) - 128.0f;
  impl_->append(v);
}

void Receiver::finish() { impl_->finish(); }

}  // namespace ddv::receiver
