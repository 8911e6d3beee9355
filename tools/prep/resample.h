#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

namespace ddv::prep {

// Resamples one channel as a stream with libsoxr at its high quality (linear phase,
// 20-bit precision). Equal rates pass the samples through. Throws PrepError if soxr fails.
class Resampler {
 public:
  Resampler(double fromRate, double toRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  void push(const float* x, std::size_t count, std::vector<float>& out);
  void finish(std::vector<float>& out);

 private:
  struct Deleter {
    void operator()(soxr* resampler) const;
  };
  std::unique_ptr<soxr, Deleter> soxr_;
  double ratio_;
  std::vector<float> block_;
};

}  // namespace ddv::prep
