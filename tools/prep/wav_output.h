#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ddv::prep {

// The converter's input: 8-bit unsigned mono samples at 44,100 per second, centre 128.
inline constexpr int kOutputRate = 44100;

// Rounds each value (a swing in sample steps) to the nearest step about the centre 128,
// holding it within 0..255; `clipped` counts the values that had to be held.
std::vector<std::uint8_t> quantise(const std::vector<float>& swing, std::size_t& clipped);

// Writes a WAV file with the canonical 44-byte header and the samples, through
// libsndfile. The samples go to a temporary file beside `path`, which is renamed onto
// `path` only once it is complete, so `path` never holds a partial file (an interrupt
// removes the temporary file). Throws PrepError when the file cannot be written.
void writeWavAtomically(const std::string& path, const std::vector<std::uint8_t>& samples);

// Makes sure the output can be written where asked (a temporary file is made there and
// removed), so a long preparation does not end in a refusal. Throws PrepError.
void checkWritable(const std::string& path);

}  // namespace ddv::prep
