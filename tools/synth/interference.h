#pragma once
// What a recording picks up besides the tape: mains hum, rumble, the play key's thump,
// clicks. Added to the waveform at the sound card, after the tape's own channel.
#include <vector>

#include "synth/synth.h"

namespace ddv::synth {

void addInterference(std::vector<float>& wave, const Channel& channel);

}  // namespace ddv::synth
