#pragma once

#include <vector>

#include "prep/progress.h"

namespace ddv::prep {

// Resamples one channel with libsoxr at its high quality (linear phase, 20-bit
// precision), block by block so the progress bar moves. Throws PrepError if soxr fails.
std::vector<float> resample(const std::vector<float>& x, double fromRate, double toRate,
                            Progress& progress);

}  // namespace ddv::prep
