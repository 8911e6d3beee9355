#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace ddv::capture {

// How a capture device went away during a take.
enum class DeviceLoss {
  kClosed,   // the sound system says the device is no longer open (its server died, it was
             // unplugged); what it delivers after that is its own padding, not sound
  kStalled,  // it is said to be open, but no samples have come for the stall time (a sound
             // server that hangs)
};

// No samples for this long from a device said to be open is a stall: far longer than any
// card's buffer (a few tens of milliseconds), longer than a sound server's start after
// suspend-on-idle (one to two seconds).
inline constexpr std::chrono::seconds kStallTime{4};

// Notices a device that goes away, from what the recorder sees at each look (every block):
// whether the sound system says the device is open, and how many deliveries have come from
// its thread so far.
class DeviceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DeviceWatch(Clock::duration stallTime = kStallTime) : stallTime_(stallTime) {}

  // One look at `now`. A look that comes long after the one before (the whole program was
  // stopped, say, and the sound system's thread with it) starts the stall time afresh.
  std::optional<DeviceLoss> look(Clock::time_point now, bool open, std::uint64_t deliveries);

 private:
  Clock::duration stallTime_;
  bool looked_ = false;
  Clock::time_point lastLook_{};
  Clock::time_point lastDelivery_{};
  std::uint64_t deliveries_ = 0;
};

}  // namespace ddv::capture
