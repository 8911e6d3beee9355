#pragma once

#include <cstdint>

#include "run/engine_host.h"
#include "run/state.h"

namespace ddv {

// Once per run, after 1500 windows: turns the summed window peaks into the volume
// factor, tells the host ("Average Volume:" on the screen), and rescales the four
// templates to it.
template <EngineHost Host>
void VOLUME(State& s, Host& host);

// One template value rescaled about the centre line by `factor`, in float arithmetic,
// the product rounded half to even and the result clamped to 0..255.
std::uint8_t rescaledTemplateValue(std::uint8_t value, float factor);

// The four templates rescaled by the volume factor MAXAABS (K left at the last position).
void rescaleTemplates(State& s);

template <EngineHost Host>
void VOLUME(State& s, Host& host) {
  s.MAXAABS = s.MAXAABS / (s.MAXTALLY - 500);
  s.MAXAABS = s.MAXAABS / 90;
  host.volumeMeasured(s);
  rescaleTemplates(s);
  s.MAXTALLY = 4000;
}

}  // namespace ddv
