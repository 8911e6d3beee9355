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
  for (std::size_t f = 0; f < frames; ++f) {
    if (peaks.empty() || (inPeak_ == perPeak_ && peaks.size() < kEnvelopePeaks)) {
      peaks.push_back(0);
      inPeak_ = 0;
    }
    float& peak = peaks.back();
    for (std::size_t c = 0; c < channels_; ++c)
      peak = std::max(peak, std::min(1.0f, std::fabs(interleaved[f * channels_ + c])));
    ++inPeak_;
  }
}

}  // namespace ddv::prep
