#pragma once
// The table of channels the second receiver is tried on, alone (tests/receiver) and as a
// reading of rescue's (tests/rescue): each a channel of the synthesizer's, with the samples
// a cut takes out and the copies the case destroys, on a tape file of a fixed pattern.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "synth/synth.h"

namespace ddv::test {

// A tape file of `records` records of a fixed pattern of bytes.
synth::TapeData receiverTape(int records);

struct ChannelCase {
  const char* name;
  std::function<void(synth::Channel&)> channel;
  // Samples a cut takes out of the take at cutAt(), else 0.
  std::size_t cut = 0;
  std::vector<std::pair<int, int>> lost;  // (record, copy) the case destroys
  int bits = 8;  // of the take's samples, where a test writes them (synth::wavFile)
  int channels = 1;
};

// The sample in the middle of record 4's first copy (its 33rd byte) of `image` on `ch`:
// where the cases' cut and dropout fall.
double cutAt(const synth::TapeImage& image, const synth::Channel& ch);

// Clean, hiss at 6 dB (in 16 bits), wow 1 %, a cut of 13 samples in a copy,
// a dropout to 5 % for 10 ms in a copy in hiss at 20 dB, 10 % slow; with `stereo`, also
// 48 kHz 16-bit stereo in hiss at 30 dB.
std::vector<ChannelCase> receiverChannels(const synth::TapeImage& image, bool stereo);

}  // namespace ddv::test
