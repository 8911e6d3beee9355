#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace ddv::prep {

// The converter's input: 8-bit unsigned mono samples at 44,100 per second, centre 128.
inline constexpr int kOutputRate = 44100;

// Rounds each value (a swing in sample steps) to the nearest step about the centre 128,
// holding it within 0..255; `clipped` counts the values that had to be held.
std::vector<std::uint8_t> quantise(const std::vector<float>& swing, std::size_t& clipped);

// Writes a WAV file with the canonical 44-byte header and the samples into `out`, through
// libsndfile; the caller commits it. Throws PrepError when libsndfile fails.
void writeWav(OutputFile& out, const std::vector<std::uint8_t>& samples);

}  // namespace ddv::prep
