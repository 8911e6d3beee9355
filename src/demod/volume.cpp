/*
 * Scales the four templates to the recording's loudness, using the factor VOLUME leaves in
 * MAXAABS.
 */
#include "demod/volume.h"

#include <algorithm>
#include <cmath>

namespace ddv {

std::uint8_t rescaledTemplateValue(std::uint8_t value, float factor) {
  const float product = (static_cast<float>(value) - 128.0f) * factor;
  // With factor 0.5, value 133 gives 2.5, which rounds to the even 2, so 130.
  const float rescaled = 128.0f + std::nearbyint(product);
  return static_cast<std::uint8_t>(std::clamp(rescaled, 0.0f, 255.0f));
}

void rescaleTemplates(State& s) {
  for (std::size_t k = 1; k <= 32; ++k) {
    s.K = static_cast<float>(k);  // K: the template position being rescaled
    for (Bytes<64>* t : {&s.B1N, &s.B0N, &s.B1P, &s.B0P})
      (*t)[k] = rescaledTemplateValue((*t)[k], s.MAXAABS);
  }
}

}  // namespace ddv
