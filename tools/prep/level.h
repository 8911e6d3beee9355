#pragma once

#include <vector>

namespace ddv::prep {

// Removes the DC offset and any slow drift: subtracts the mean of the surrounding
// `window` samples. The window (50 ms in use) is far longer than a bit cell, so the flat
// parts of the wave do not droop. Returns the mean offset removed.
double removeDc(std::vector<float>& x, std::size_t window);

// The typical peak swing of the signal: the median of the peaks of the `cell`-sample
// stretches that carry signal (a peak of at least a quarter of the 99th percentile of
// all peaks). A median of many peaks ignores clicks, clipping and quiet gaps alike.
// 0 when every peak lies below -80 dBFS: silence.
double typicalPeakSwing(const std::vector<float>& x, std::size_t cell);

// The typical swing of the signal's flat parts: the median of |x| over the same stretches
// that carry signal. Noise spreads the samples of a flat evenly about its level, so the
// median finds the level where the peak of noisy stretches lies above it.
double typicalFlatSwing(const std::vector<float>& x, std::size_t cell);

}  // namespace ddv::prep
