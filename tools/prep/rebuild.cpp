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

// An edge from `side` to the other side, confirmed at sample `n` (the previous edge was
// confirmed at `since`), timed where the signal passes halfway between the levels on
// either side of the edge. A wave that droops stands off-centre at its edges, so the
// centre line would time them early; halfway is where the edge's middle lies.
double edgeTime(const std::vector<float>& x, std::size_t since, std::size_t n, int side) {
  constexpr std::size_t kReach = 8;  // an edge of the tape band rises within a few samples
  std::size_t before = n - 1;
  while (before > since && side * x[before] < 0) --before;  // back to the centre line...
  for (std::size_t k = 0; k < kReach && before > since && x[before - 1] * side >= x[before] * side;
       ++k) {
    --before;  // ...and on to the level before the edge
  }
  std::size_t after = n;
  for (std::size_t k = 0;
       k < kReach && after + 1 < x.size() && x[after + 1] * side <= x[after] * side; ++k) {
    ++after;  // the level the edge settles at
  }
  const double halfway = (x[before] + x[after]) / 2.0;
  std::size_t m = n - 1;
  while (m > before && side * (x[m] - halfway) < 0) --m;
  return crossing(m, x[m], x[m + 1], halfway);
}

// Whether the RMS of the `window` samples centred on each sample reaches `threshold`.
std::vector<bool> gateOpen(const std::vector<float>& x, std::size_t window, double threshold) {
  std::vector<double> prefix(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + double(x[i]) * x[i];
  const std::size_t half = window / 2;
  std::vector<bool> open(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t from = i > half ? i - half : 0;
    const std::size_t to = std::min(x.size(), i + half + 1);
    open[i] = prefix[to] - prefix[from] >= threshold * threshold * double(to - from);
  }
  return open;
}

}  // namespace

std::vector<Transition> findTransitions(const std::vector<float>& x, const EdgeDetection& how) {
  const std::vector<bool> open = gateOpen(x, how.gateWindow, how.gateRms);
  std::vector<Transition> found;
  int side = 0;
  std::size_t confirmedAt = 0;
  std::size_t closedAt = 0;
  const double start = how.level / 2;
  for (std::size_t n = 1; n < x.size(); ++n) {
    const double v = x[n];
    if (!open[n]) {
      if (side != 0) {
        found.push_back({static_cast<double>(n), side, 0});
        closedAt = n;  // where the last stretch of signal ended
      }
      side = 0;
    } else if (side == 0) {
      if (std::fabs(v) > start) {
        const int to = v > 0 ? 1 : -1;
        // The gate opens up to half its window late: the signal began where it rose
        // past half the level, which may lie a little before.
        std::size_t m = n;
        while (m > 1 && n - m < how.gateWindow / 2 && m > closedAt + 1 && to * x[m - 1] > start)
          --m;
        found.push_back({crossing(m - 1, to * x[m - 1], to * x[m], start), 0, to});
        side = to;
        confirmedAt = n;
      }
    } else if (side * v < -how.hysteresis) {
      found.push_back({edgeTime(x, confirmedAt, n, side), side, -side});
      side = -side;
      confirmedAt = n;
    }
  }
  return found;
}

double cellLength(const std::vector<Transition>& transitions) {
  std::vector<double> gaps;
  for (std::size_t k = 1; k < transitions.size(); ++k) {
    const Transition& a = transitions[k - 1];
    const Transition& b = transitions[k];
    if (a.to != 0 && b.from != 0 && b.to != 0) gaps.push_back(b.time - a.time);
  }
  if (gaps.size() < 16) return 0;
  std::vector<double> sorted = gaps;
  const auto high = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 9 / 10);
  std::nth_element(sorted.begin(), high, sorted.end());
  const double roughCell = *high;  // at least a tenth of the gaps are whole cells
  std::vector<double> cells;
  for (double gap : gaps) {
    if (gap < 0.35 * roughCell || gap > 1.3 * roughCell) continue;  // noise, or a dropout
    cells.push_back(gap > 0.75 * roughCell ? gap : 2 * gap);
  }
  if (cells.empty()) return 0;
  const auto middle = cells.begin() + static_cast<std::ptrdiff_t>(cells.size() / 2);
  std::nth_element(cells.begin(), middle, cells.end());
  return *middle;
}

std::vector<float> renderTransitions(const std::vector<Transition>& transitions, std::size_t length,
                                     double level, double edgeSigma) {
  std::vector<float> y(length);
  const double reach = 6 * edgeSigma + 1;
  double settled = 0;     // the sum of the steps that lie wholly behind the current sample
  std::size_t first = 0;  // the first step that does not
  for (std::size_t n = 0; n < length; ++n) {
    const double t = static_cast<double>(n);
    while (first < transitions.size() && transitions[first].time < t - reach) {
      settled += transitions[first].to - transitions[first].from;
      ++first;
    }
    double value = settled;
    for (std::size_t k = first; k < transitions.size() && transitions[k].time <= t + reach; ++k) {
      value += (transitions[k].to - transitions[k].from) *
               gaussianStep(t - transitions[k].time, edgeSigma);
    }
    y[n] = static_cast<float>(level * value);
  }
  return y;
}

}  // namespace ddv::prep
