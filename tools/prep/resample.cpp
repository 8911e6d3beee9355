#include "prep/resample.h"

#include <soxr.h>

#include <cmath>
#include <memory>
#include <string>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

struct SoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

void check(soxr_error_t error) {
  if (error) throw PrepError(std::string("resampling failed (") + error + ")");
}

}  // namespace

std::vector<float> resample(const std::vector<float>& x, double fromRate, double toRate,
                            Progress& progress) {
  if (fromRate == toRate) return x;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::unique_ptr<soxr, SoxrDeleter> resampler(
      soxr_create(fromRate, toRate, 1, &error, &io, &quality, nullptr));
  check(error);

  progress.stage("resampling");
  const double ratio = toRate / fromRate;
  std::vector<float> y;
  y.reserve(static_cast<std::size_t>(std::ceil(x.size() * ratio)) + 16);
  constexpr std::size_t kBlock = 1 << 15;
  std::vector<float> out(static_cast<std::size_t>(std::ceil(kBlock * ratio)) + 64);
  std::size_t fed = 0;
  for (;;) {
    const bool flushing = fed == x.size();
    const std::size_t take = flushing ? 0 : std::min(kBlock, x.size() - fed);
    std::size_t used = 0;
    std::size_t made = 0;
    check(soxr_process(resampler.get(), flushing ? nullptr : x.data() + fed, take, &used,
                       out.data(), out.size(), &made));
    fed += used;
    y.insert(y.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
    progress.update(static_cast<double>(fed) / x.size());
    if (flushing && made == 0) break;
  }
  return y;
}

}  // namespace ddv::prep
