/*
 * Streams one channel through libsoxr, or copies it untouched when the rates are equal. Call push
 * for the blocks in order, then finish once; both append to the caller's vector.
 */
#include "prep/resample.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

// soxr reports errors as a C string, null on success.
void check(soxr_error_t error) {
  if (error) throw PrepError(std::string("resampling failed (") + error + ")");
}

constexpr std::size_t kBlock = 1 << 14;

}  // namespace

void Resampler::Deleter::operator()(soxr* resampler) const { soxr_delete(resampler); }

Resampler::Resampler(double fromRate, double toRate) : ratio_(toRate / fromRate) {
  // An empty soxr_ marks the pass-through for push and finish.
  if (fromRate == toRate) return;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_.reset(soxr_create(fromRate, toRate, 1, &error, &io, &quality, nullptr));
  check(error);
  // Room for a full input block's output plus a margin: 48000 to 44100 Hz gives 15053 + 64.
  block_.resize(static_cast<std::size_t>(std::ceil(kBlock * ratio_)) + 64);
}

Resampler::~Resampler() = default;

void Resampler::push(const float* x, std::size_t count, std::vector<float>& out) {
  if (!soxr_) {
    out.insert(out.end(), x, x + count);
    return;
  }
  std::size_t fed = 0;
  // soxr may take less than offered, so advance by what it used.
  while (fed < count) {
    const std::size_t take = std::min(kBlock, count - fed);
    std::size_t used = 0;
    std::size_t made = 0;
    check(soxr_process(soxr_.get(), x + fed, take, &used, block_.data(), block_.size(), &made));
    fed += used;
    out.insert(out.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(made));
  }
}

void Resampler::finish(std::vector<float>& out) {
  if (!soxr_) return;
  for (;;) {
    std::size_t made = 0;
    // Null input signals the end; repeat until the filter's held-back tail is out.
    check(soxr_process(soxr_.get(), nullptr, 0, nullptr, block_.data(), block_.size(), &made));
    if (made == 0) break;
    out.insert(out.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(made));
  }
}

}  // namespace ddv::prep
