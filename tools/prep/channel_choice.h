#pragma once

#include <vector>

namespace ddv::prep {

// How clearly a channel carries the tape signal, in dB: the energy in the tape band
// (below about 3 kHz, where the bit cells' fundamentals lie) over the energy above about
// 8 kHz (where the tape signal has little and noise has its full share). A silent channel
// scores -120 dB, a channel of noise alone around 0 dB, a clean tape channel far above.
// Expects the DC offset removed.
double tapeBandScore(const std::vector<float>& x, double rate);

// The channel with the highest tape-band score.
std::size_t bestChannel(const std::vector<double>& scores);

// The mean of all channels.
std::vector<float> mixChannels(const std::vector<std::vector<float>>& channels);

}  // namespace ddv::prep
