/*
 * Turns a sampled wave into timed changes between low, silent and high, and draws a clean wave
 * from such changes. The finder buffers samples and steps through them one at a time, far enough
 * behind the newest that each decision can look ahead. The renderer sums one smooth step per
 * change. Both work as streams: a caller pushes blocks, adds the changes found, and may draw as
 * far as settled() allows; finish() on each flushes the rest.
 */
#include "prep/rebuild.h"

#include <algorithm>
#include <cmath>

#include "prep/gaussian.h"

namespace ddv::prep {
namespace {

// Where the line from (i, a) to (i + 1, b) meets `threshold`.
double crossing(std::size_t i, double a, double b, double threshold) {
  if (a == b) return static_cast<double>(i);
  return static_cast<double>(i) + (threshold - a) / (b - a);
}

// An edge of the tape band rises within a few samples.
constexpr std::size_t kReach = 8;
// How far back an edge's timing may look: a few cells.
constexpr std::size_t kLookBack = 128;

}  // namespace

bool EdgeFinder::gateOpen(std::size_t n) {
  const std::size_t half = how_.gateWindow / 2;
  const std::size_t from = n > half ? n - half : 0;
  const std::size_t to = std::min(x_.end() - 1, n + half);
  // The difference of two running sums gives the window's energy without a loop. With a gateWindow
  // of 64 and n = 100 it covers samples 68 to 132, so squares_[67] must still be buffered.
  const double sum = squares_[to] - (from > 0 ? squares_[from - 1] : 0.0);
  const double threshold = how_.gate * flat_[n];
  return sum >= threshold * threshold * static_cast<double>(to - from + 1);
}

// `side` is the side being left, and `since` keeps the search from going back past the previous
// change. For flats of 0.6 and -1.0 with 0.2 and -0.6 at samples 12 and 13 between them, halfway
// is -0.2 and the edge is timed at 12.5; the centre line is crossed at 12.25.
double EdgeFinder::edgeTime(std::size_t since, std::size_t n, int side) const {
  since = std::max({since, n > kLookBack ? n - kLookBack : 0, x_.begin()});
  std::size_t before = n - 1;
  while (before > since && side * x_[before] < 0) --before;  // back to the centre line...
  for (std::size_t k = 0;
       k < kReach && before > since && x_[before - 1] * side >= x_[before] * side; ++k) {
    --before;  // ...and on to the level before the edge
  }
  std::size_t after = n;
  for (std::size_t k = 0;
       k < kReach && after + 1 < x_.end() && x_[after + 1] * side <= x_[after] * side; ++k) {
    ++after;  // the level the edge settles at
  }
  const double halfway = (x_[before] + x_[after]) / 2.0;
  std::size_t m = n - 1;
  while (m > before && side * (x_[m] - halfway) < 0) --m;
  return crossing(m, x_[m], x_[m + 1], halfway);
}

double EdgeFinder::centreCrossing(std::size_t n, int side) const {
  const std::size_t lowest = std::max(n > kLookBack ? n - kLookBack : 0, x_.begin());
  std::size_t m = n - 1;
  while (m > lowest && side * x_[m] < 0) --m;
  return crossing(m, x_[m], x_[m + 1], 0.0);
}

void EdgeFinder::step(std::size_t n, std::vector<Transition>& out) {
  const double v = x_[n];
  const double level = flat_[n];
  if (!gateOpen(n)) {
    if (side_ != 0) {
      out.push_back({double(n), double(n), side_, 0});
      closedAt_ = n;  // where the last stretch of signal ended
    }
    side_ = 0;
  } else if (side_ == 0) {
    const double start = level / 2;
    if (std::fabs(v) > start) {
      const int to = v > 0 ? 1 : -1;
      // The gate opens up to half its window late: the signal began where it rose past
      // half the level, which may lie a little before.
      std::size_t m = n;
      // Stopping after closedAt_ keeps a new start from reaching into the stretch that ended
      // there. Multiplying by `to` lets one comparison serve starts on either side.
      while (m > x_.begin() + 1 && n - m < how_.gateWindow / 2 && m > closedAt_ + 1 &&
             to * x_[m - 1] > start)
        --m;
      const double t = crossing(m - 1, to * x_[m - 1], to * x_[m], start);
      out.push_back({t, t, 0, to});
      side_ = to;
      confirmedAt_ = n;
    }
  } else if (side_ * v < -how_.hysteresis * level) {
    out.push_back({edgeTime(confirmedAt_, n, side_), centreCrossing(n, side_), side_, -side_});
    side_ = -side_;
    confirmedAt_ = n;
  }
}

void EdgeFinder::push(const float* x, const float* flat, std::size_t count,
                      std::vector<Transition>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    x_.push(x[i]);
    flat_.push(flat[i]);
    squareSum_ += double(x[i]) * x[i];
    squares_.push(squareSum_);
  }
  // A sample is judged only when half the gate window and the edge's reach after it have arrived,
  // 41 samples with a gateWindow of 64, so the block size does not change the result. While
  // finishing, the windows are cut at the end instead.
  const std::size_t ahead = how_.gateWindow / 2 + kReach + 1;
  while (next_ + ahead < x_.end() || (finishing_ && next_ < x_.end())) {
    step(next_++, out);
  }
  const std::size_t keep =
      next_ > kLookBack + how_.gateWindow ? next_ - kLookBack - how_.gateWindow : 0;
  x_.dropBefore(keep);
  flat_.dropBefore(keep);
  // One more is kept here because gateOpen() subtracts the sum just before its window.
  squares_.dropBefore(keep > 0 ? keep - 1 : 0);
}

void EdgeFinder::finish(std::vector<Transition>& out) {
  finishing_ = true;
  push(nullptr, nullptr, 0, out);
  if (side_ != 0) out.push_back({double(x_.end()), double(x_.end()), side_, 0});
  side_ = 0;
}

double EdgeFinder::settled() const {
  const double behind = double(kLookBack + kReach + how_.gateWindow);
  return std::max(0.0, double(next_) - behind);
}

constexpr int kTableSteps = 64;

EdgeRenderer::EdgeRenderer(double level, double edgeSigma)
    : level_(level), reach_(6 * edgeSigma + 1) {
  // The spare entries let stepAt() read table_[i + 1] right up to the edge of the reach: at a
  // sigma of 1 the reach is 7, giving 896 + 2 entries.
  const auto size = static_cast<std::size_t>(std::ceil(2 * reach_ * kTableSteps)) + 2;
  for (std::size_t i = 0; i < size; ++i) {
    table_.push_back(static_cast<float>(gaussianStep(double(i) / kTableSteps - reach_, edgeSigma)));
  }
}

double EdgeRenderer::stepAt(double t) const {
  if (t <= -reach_) return 0;
  if (t >= reach_) return 1;
  const double u = (t + reach_) * kTableSteps;
  const auto i = static_cast<std::size_t>(u);
  const double w = u - double(i);
  return table_[i] + w * (table_[i + 1] - table_[i]);
}

void EdgeRenderer::add(double time, int to) {
  // From high to low is a change of -2 and from silent to high +1, so the running sum of changes
  // is the current level. A repeated level adds nothing.
  const int change = to - current_;
  current_ = to;
  if (change != 0) steps_.push_back({time, change});
}

void EdgeRenderer::draw(std::size_t upTo, std::vector<float>& out) {
  std::size_t first = 0;
  for (; next_ < upTo; ++next_) {
    const double t = double(next_);
    // Relies on steps_ being in time order: a step wholly behind this sample is folded into
    // settledLevel_ and erased after the loop.
    while (first < steps_.size() && steps_[first].time <= t - reach_) {
      settledLevel_ += steps_[first].change;
      ++first;
    }
    double value = settledLevel_;
    for (std::size_t k = first; k < steps_.size() && steps_[k].time < t + reach_; ++k) {
      value += steps_[k].change * stepAt(t - steps_[k].time);
    }
    out.push_back(static_cast<float>(level_ * value));
  }
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(first));
}

void EdgeRenderer::render(double settled, std::vector<float>& out) {
  // Compared as a double because the result is negative near the start, where converting it to an
  // unsigned index would be undefined.
  const double upTo = std::floor(settled - reach_);
  if (upTo > double(next_)) draw(static_cast<std::size_t>(upTo), out);
}

void EdgeRenderer::finish(std::size_t length, std::vector<float>& out) { draw(length, out); }

}  // namespace ddv::prep
