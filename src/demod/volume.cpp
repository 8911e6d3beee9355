/*
 * Fits the templates to the recording's loudness: the peak sum that COMPARE gathers in MAXAABS
 * becomes, in place, the factor for every compared position.
 */
#include "demod/volume.h"

#include <algorithm>
#include <cmath>

#include "run/screen_map.h"

namespace ddv {

std::uint8_t rescaledTemplateValue(std::uint8_t value, float factor) {
  const float product = (static_cast<float>(value) - 128.0f) * factor;
  const float rescaled = 128.0f + std::nearbyint(product);
  // Clamped before the cast: 250 at factor 1.5 gives 311, beyond a byte.
  return static_cast<std::uint8_t>(std::clamp(rescaled, 0.0f, 255.0f));
}

void VOLUME(State& s, Platform& io) {
  // COMPARE sums only tallies 501 to 1500, so 1000 peaks: 45000 gives 45, then factor 0.5.
  s.MAXAABS = s.MAXAABS / (s.MAXTALLY - 500);
  s.MAXAABS = s.MAXAABS / 90;
  Console& con = io.console;
  screen::place(con, screen::kVolume);
  con.print("Average Volume:");
  con.printNumber(std::floor(100.0f * s.MAXAABS));
  con.print("%");
  con.endLine();
  for (std::size_t k = 1; k <= 32; ++k) {
    s.K = static_cast<float>(k);  // K: the template position being rescaled
    for (Bytes<64>* t : {&s.B1N, &s.B0N, &s.B1P, &s.B0P})
      (*t)[k] = rescaledTemplateValue((*t)[k], s.MAXAABS);
  }
  // Past 1500, COMPARE neither counts nor rescales again.
  s.MAXTALLY = 4000;
  if (s.bitWatcher != nullptr) s.bitWatcher->volumeMeasured(s.MAXAABS);
}

}  // namespace ddv
