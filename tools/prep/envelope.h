#pragma once

#include <cstddef>
#include <vector>

namespace ddv::prep {

// The take's level at a glance, for a picture of it: the largest magnitude of any channel
// over each of at most kEnvelopePeaks equal stretches of the take. Made in the pass that
// measures the take, in memory of a fixed size whatever its length.
inline constexpr std::size_t kEnvelopePeaks = 4096;

struct Envelope {
  double framesPerPeak = 0;  // the stretch each peak covers, in frames of the take
  std::vector<float> peaks;  // full scale: 0 to 1
};

class EnvelopeMaker {
 public:
  // `frames`: the take's length, as its file says (a guess is fine: a longer take's last
  // peaks take in the rest).
  EnvelopeMaker(double frames, std::size_t channels);
  void push(const float* interleaved, std::size_t frames);
  const Envelope& envelope() const { return envelope_; }

 private:
  std::size_t channels_;
  std::size_t perPeak_;
  std::size_t inPeak_ = 0;  // frames taken into the last peak so far
  Envelope envelope_;
};

}  // namespace ddv::prep
