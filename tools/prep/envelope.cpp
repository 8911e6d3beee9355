#include "prep/envelope.h"

#include <algorithm>
#include <cmath>

namespace ddv::prep {

EnvelopeMaker::EnvelopeMaker(double frames, std::size_t channels)
    : channels_(std::max<std::size_t>(1, channels)),
      perPeak_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::ceil(std::max(1.0, frames) / kEnvelopePeaks)))) {
  envelope_.framesPerPeak = static_cast<double>(perPeak_);
  envelope_.peaks.reserve(kEnvelopePeaks);
}

void EnvelopeMaker::push(const float* interleaved, std::size_t frames) {
  std::vector<float>& peaks = envelope_.peaks;
  while (frames > 0) {
    if (peaks.empty() || (inPeak_ == perPeak_ && peaks.size() < kEnvelopePeaks)) {
      peaks.push_back(0);
      inPeak_ = 0;
    }
    // The last peak takes in whatever is left of a take longer than its file said.
    const std::size_t span =
        peaks.size() < kEnvelopePeaks ? std::min(frames, perPeak_ - inPeak_) : frames;
    // Written for speed: the largest of many lanes at once. Every value lies in [0, 1] and
    // none is NaN (min sends NaN to 1), so the order of taking the largest changes nothing.
    constexpr std::size_t kLanes = 16;
    float lane[kLanes] = {};
    const std::size_t values = span * channels_;
    std::size_t v = 0;
    for (; v + kLanes <= values; v += kLanes) {
      for (std::size_t k = 0; k < kLanes; ++k)
        lane[k] = std::max(lane[k], std::min(1.0f, std::fabs(interleaved[v + k])));
    }
    float& peak = peaks.back();
    for (; v < values; ++v) peak = std::max(peak, std::min(1.0f, std::fabs(interleaved[v])));
    for (const float l : lane) peak = std::max(peak, l);
    interleaved += values;
    frames -= span;
    inPeak_ += span;
  }
}

}  // namespace ddv::prep
