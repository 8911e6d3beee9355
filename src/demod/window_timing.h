#pragma once
// The sample window's timing, named once for the front end (SMPSTEP, one sample at a time)
// and the block walk (sampleRun, whole runs of samples), which must decide alike.
//
// A window opens at the first sample that swings far from the centre (below kLatchLow or
// above kLatchHigh: the signal-found latch) and takes a sample at every step. From position
// kLastPlainPosition + 1 on, a peak search follows the swing: as the peak passes, a countdown
// of kCountdown samples is armed, and the window is matched when it runs out, or sooner
// when the window grows past the expected bit length. Positions past kWindowEnd are not
// stored (only the first 32 are compared).

#include <cstdint>

namespace ddv::window_timing {

inline constexpr int kLastPlainPosition = 23;  // positions up to this one: no peak search
inline constexpr int kWindowEnd = 64;          // the window's last stored position
inline constexpr int kLatchLow = 96;           // a sample below this one closes the latch
inline constexpr int kLatchHigh = 160;         // and one above this one
inline constexpr int kCountdown = 6;           // samples from the peak to the match

// Whether the sample closes the signal-found latch, tested on the byte in one comparison.
constexpr bool closesLatch(std::uint8_t byte) {
  return static_cast<unsigned>(byte - kLatchLow) > static_cast<unsigned>(kLatchHigh - kLatchLow);
}

}  // namespace ddv::window_timing
