#pragma once

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// Once per run, after 1500 windows: turns the summed window peaks into the volume
// factor, shows it as "Average Volume:", and rescales the four templates to it.
void VOLUME(State& s, Platform& io);

// One template value rescaled about the centre line by `factor`, in float arithmetic,
// the product rounded half to even and the result clamped to 0..255.
std::uint8_t rescaledTemplateValue(std::uint8_t value, float factor);

}  // namespace ddv
