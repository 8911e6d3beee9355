/*
 * Takes slow offsets out of a signal and evens out its loudness, in streams that accept blocks of
 * any size. Each of the three classes judges a sample by a window reaching to both sides of it, so
 * it holds samples back until the later side has come, then appends results to the caller's
 * vectors. Sums, queues and buffers carry the state from one push to the next; finish comes last
 * and gives out the rest with windows cut short at the end.
 */
#include "prep/level.h"

#include <algorithm>
#include <cmath>

namespace ddv::prep {
namespace {

// Reorders `values`. With an even count it takes the upper of the two middle values: {1, 2, 3, 4}
// gives 3.
float median(std::vector<float>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

DcRemover::DcRemover(std::size_t window)
    : half_(window / 2 > 0 ? window / 2 : 1), ring_(2 * half_ + 1) {}

void DcRemover::giveOut(std::vector<float>& out) {
  const std::size_t from = next_ > half_ ? next_ - half_ : 0;
  // Divides by the samples really in the window: with half_ 2 and five samples in all, the last
  // one gets the mean of samples 2 to 4.
  const double mean = windowSum_ / static_cast<double>(count_ - from);
  out.push_back(static_cast<float>(ring_[outAt_] - mean));
  ++next_;
  if (++outAt_ == ring_.size()) outAt_ = 0;
  // Until next_ has passed half_ the window still begins at sample 0, so nothing leaves the sum.
  if (next_ > half_) {
    windowSum_ -= ring_[leaveAt_];
    if (++leaveAt_ == ring_.size()) leaveAt_ = 0;
  }
}

void DcRemover::push(const float* x, std::size_t count, std::vector<float>& out) {
  // Written for speed (the step of giveOut, inline, on locals, into an output sized once):
  // the same sums in the same order, so the same samples.
  const std::size_t size = ring_.size();
  float* ring = ring_.data();
  std::size_t inAt = inAt_, outAt = outAt_, leaveAt = leaveAt_, next = next_, n = count_;
  double sum = windowSum_, total = total_;
  const std::size_t before = out.size();
  out.resize(before + count);
  float* o = out.data() + before;
  for (std::size_t i = 0; i < count; ++i) {
    // The sample leaving the window was taken off the sum when the window moved on, so
    // its place in the ring is free.
    const float v = x[i];
    ring[inAt] = v;
    if (++inAt == size) inAt = 0;
    sum += v;
    total += v;
    ++n;
    // The first output waits for half_ samples after it; from then on each input gives one output.
    // The resize after the loop trims the places left unused.
    if (n <= half_) continue;
    const std::size_t from = next > half_ ? next - half_ : 0;
    const double mean = sum / static_cast<double>(n - from);
    *o++ = static_cast<float>(ring[outAt] - mean);
    ++next;
    if (++outAt == size) outAt = 0;
    if (next > half_) {
      sum -= ring[leaveAt];
      if (++leaveAt == size) leaveAt = 0;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  inAt_ = inAt;
  outAt_ = outAt;
  leaveAt_ = leaveAt;
  next_ = next;
  count_ = n;
  windowSum_ = sum;
  total_ = total;
}

void DcRemover::finish(std::vector<float>& out) {
  while (next_ < count_) giveOut(out);
}

MidpointBaseline::MidpointBaseline(std::size_t window, std::size_t smooth)
    : half_(window / 2), smoothHalf_(smooth / 2) {}

// Once positions too far back are gone, the queue fronts are the window's highest and lowest
// samples. Neither queue runs empty here: push puts the newest position in both, and that one is
// never too old.
void MidpointBaseline::addMidpoint(std::vector<float>& out) {
  // The window of sample nextMid_ is [nextMid_ - half_, nextMid_ + half_] within the stream.
  const std::size_t n = nextMid_;
  while (!highs_.empty() && highs_.front() + half_ < n) highs_.pop_front();
  while (!lows_.empty() && lows_.front() + half_ < n) lows_.pop_front();
  mid_.push(0.5f * (x_[highs_.front()] + x_[lows_.front()]));
  smoothSum_ += mid_[n];
  ++nextMid_;
  if (nextMid_ > next_ + smoothHalf_) giveOut(out);
}

void MidpointBaseline::giveOut(std::vector<float>& out) {
  const std::size_t from = next_ > smoothHalf_ ? next_ - smoothHalf_ : 0;
  out.push_back(static_cast<float>(x_[next_] - smoothSum_ / double(nextMid_ - from)));
  ++next_;
  // The midpoint leaving the smoothing window must be read before mid_ drops it below.
  if (next_ > smoothHalf_) smoothSum_ -= mid_[next_ - smoothHalf_ - 1];
  // A queue front may lie before next_ and still be needed for a later midpoint, so its sample
  // must stay in x_.
  std::size_t keep = next_;
  if (!highs_.empty()) keep = std::min(keep, highs_.front());
  if (!lows_.empty()) keep = std::min(keep, lows_.front());
  x_.dropBefore(keep);
  mid_.dropBefore(next_ > smoothHalf_ ? next_ - smoothHalf_ : 0);
}

// A new sample removes from highs_ every earlier one no higher than itself, since those can never
// be the maximum again; lows_ mirrors this. After 3, 5, 4, highs_ holds the positions of 5 and 4:
// the 4 counts once the 5 has left the window.
void MidpointBaseline::push(const float* x, std::size_t count, std::vector<float>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t j = x_.end();
    x_.push(x[i]);
    while (!highs_.empty() && x_[highs_.back()] <= x[i]) highs_.pop_back();
    highs_.push_back(j);
    while (!lows_.empty() && x_[lows_.back()] >= x[i]) lows_.pop_back();
    lows_.push_back(j);
    if (j >= half_) addMidpoint(out);
  }
}

void MidpointBaseline::finish(std::vector<float>& out) {
  while (nextMid_ < x_.end()) addMidpoint(out);
  while (next_ < nextMid_) giveOut(out);
}

double removeDc(std::vector<float>& x, std::size_t window) {
  DcRemover remover(window);
  std::vector<float> y;
  y.reserve(x.size());
  remover.push(x.data(), x.size(), y);
  remover.finish(y);
  x = std::move(y);
  // This is the mean of the whole signal, not the local means that were subtracted.
  return remover.meanOffset();
}

LocalLevel::LocalLevel(std::size_t stretch, std::size_t halfWindow, double target, double floor)
    : stretch_(stretch), halfWindow_(halfWindow), target_(target), floor_(floor) {}

// The level is computed every kAnchorStep stretches and interpolated between, which costs
// a median per kAnchorStep stretches instead of one per stretch; the level moves slowly.
constexpr std::size_t kAnchorStep = 32;

void LocalLevel::closeStretch() {
  // Divides by inStretch_, not stretch_, because finish may close a shorter last stretch.
  stretches_.push({peak_, static_cast<float>(magnitude_ / static_cast<double>(inStretch_))});
  peak_ = 0;
  magnitude_ = 0;
  inStretch_ = 0;
}

LocalLevel::Level LocalLevel::anchor(std::size_t at) {
  // Neighbouring stretches share their two anchors, so both are kept: 0 and 32 serve stretches 0
  // to 31, then 32 is found again and 64 replaces 0.
  for (int k = 0; k < 2; ++k) {
    if (anchorAt_[k] == at) return anchorLevel_[k];
  }
  const std::size_t from = at > halfWindow_ ? at - halfWindow_ : 0;
  const std::size_t to = std::min(stretches_.end(), at + halfWindow_ + 1);
  // Only the stretches that carry signal count: at the ends of the tape, half the window
  // is silence, which would otherwise pull the level down and the gain up.
  Level level{static_cast<float>(floor_), static_cast<float>(floor_ / 2)};
  scratch_.clear();
  for (std::size_t s = std::max(from, stretches_.begin()); s < to; ++s) {
    if (stretches_[s].peak >= floor_) scratch_.push_back(stretches_[s].peak);
  }
  if (!scratch_.empty()) {
    level.peak = median(scratch_);
    // median has reordered scratch_, so it is refilled; choosing by peak again draws both medians
    // from the same stretches.
    scratch_.clear();
    for (std::size_t s = std::max(from, stretches_.begin()); s < to; ++s) {
      if (stretches_[s].peak >= floor_) scratch_.push_back(stretches_[s].flat);
    }
    level.flat = median(scratch_);
  }
  if (level.peak > floor_) {
    lowest_ = lowest_ == 0 ? level.peak : std::min<double>(lowest_, level.peak);
    highest_ = std::max<double>(highest_, level.peak);
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const int slot = anchorAt_[0] == kNone         ? 0
                   : anchorAt_[1] == kNone       ? 1
                   : anchorAt_[0] < anchorAt_[1] ? 0
                                                 : 1;  // replace the older
  anchorAt_[slot] = at;
  anchorLevel_[slot] = level;
  return level;
}

void LocalLevel::emit(std::size_t upTo, std::vector<float>& scaled, std::vector<float>& flat) {
  for (; emitted_ < upTo; ++emitted_) {
    const std::size_t a0 = emitted_ / kAnchorStep * kAnchorStep;
    const std::size_t a1 = std::min(a0 + kAnchorStep, stretches_.end() - 1);
    const Level l0 = anchor(a0);
    const Level l1 = a1 > a0 ? anchor(a1) : l0;
    // Stretch 40 lies between anchors 32 and 64, so w is 8 / 32 = 0.25. When the last stretch is
    // itself an anchor, a1 equals a0 and the division is skipped.
    const double w = a1 > a0 ? double(emitted_ - a0) / double(a1 - a0) : 0;
    const double peak = std::max(floor_, (1 - w) * l0.peak + w * l1.peak);
    const double flatLevel = std::max(floor_ * 0.5, (1 - w) * l0.flat + w * l1.flat);
    // The floor under `peak` caps the gain: a target of 0.5 and a floor of 0.01 give at most 50.
    const auto gain = static_cast<float>(target_ / peak);
    const auto flatSteps = static_cast<float>(flatLevel * gain);
    const std::size_t first = emitted_ * stretch_;
    const std::size_t last = std::min(samples_.end(), first + stretch_);
    for (std::size_t i = first; i < last; ++i) {
      scaled.push_back(samples_[i] * gain);
      flat.push_back(flatSteps);
    }
    samples_.dropBefore(last);
    // The earlier anchor of the next stretch can lie almost kAnchorStep back, and its window
    // halfWindow_ further.
    if (emitted_ > halfWindow_ + kAnchorStep)
      stretches_.dropBefore(emitted_ - halfWindow_ - kAnchorStep);
  }
}

void LocalLevel::push(const float* x, std::size_t count, std::vector<float>& scaled,
                      std::vector<float>& flat) {
  for (std::size_t i = 0; i < count; ++i) {
    samples_.push(x[i]);
    const float m = std::fabs(x[i]);
    peak_ = std::max(peak_, m);
    magnitude_ += m;
    if (++inStretch_ == stretch_) closeStretch();
  }
  // A stretch can be given out once the later of its two anchors has its whole window.
  const std::size_t complete = stretches_.end();
  if (complete > halfWindow_ + 2 * kAnchorStep) {
    // With halfWindow_ 100 and 165 stretches complete, ready is 64: anchor 64 needs stretches up
    // to 164, the newest. Levels therefore do not depend on how the input is cut into blocks.
    const std::size_t ready = (complete - halfWindow_ - 1) / kAnchorStep * kAnchorStep;
    emit(ready, scaled, flat);
  }
}

// No push may follow: a short stretch breaks the rule that stretch n begins at sample n *
// stretch_.
void LocalLevel::finish(std::vector<float>& scaled, std::vector<float>& flat) {
  if (inStretch_ > 0) closeStretch();
  emit(stretches_.end(), scaled, flat);
}

}  // namespace ddv::prep
