#include "capture/device_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace ddv::capture {
namespace {

using std::chrono::milliseconds;

// One look: when (ms after the first), whether the device is said to be open, how many
// deliveries have come; and what the watch should say.
struct Look {
  int atMs;
  bool open;
  std::uint64_t deliveries;
  std::optional<DeviceLoss> expected;
};

struct Case {
  const char* name;
  std::vector<Look> looks;
};

TEST(DeviceWatch, NoticesADeviceThatGoesAway) {
  const auto stall = std::nullopt;
  const std::optional<DeviceLoss> closed = DeviceLoss::kClosed;
  const std::optional<DeviceLoss> stalled = DeviceLoss::kStalled;
  const Case cases[] = {
      {"deliveries keep coming",
       {{0, true, 1, stall}, {900, true, 40, stall}, {5000, true, 41, stall}}},
      {"said to be closed: at once", {{0, true, 1, stall}, {20, false, 2, closed}}},
      {"closed before the first delivery", {{0, false, 0, closed}}},
      // Looks every half second with no new delivery: the stall is 4 s after the last one.
      {"silent while open",
       {{0, true, 7, stall},
        {500, true, 8, stall},
        {1000, true, 8, stall},
        {1500, true, 8, stall},
        {2000, true, 8, stall},
        {2500, true, 8, stall},
        {3000, true, 8, stall},
        {3500, true, 8, stall},
        {4000, true, 8, stall},
        {4500, true, 8, stalled}}},
      {"nothing ever delivered",
       {{0, true, 0, stall},
        {1000, true, 0, stall},
        {2000, true, 0, stall},
        {3000, true, 0, stall},
        {4000, true, 0, stalled}}},
      // The recorder away for 10 s (the program stopped): that gap is not the device's.
      {"the recorder away",
       {{0, true, 3, stall},
        {10000, true, 3, stall},
        {10500, true, 4, stall},
        {11000, true, 5, stall}}},
      {"a delivery just in time",
       {{0, true, 1, stall},
        {1000, true, 1, stall},
        {2000, true, 1, stall},
        {3000, true, 1, stall},
        {3990, true, 2, stall},
        {4990, true, 2, stall},
        {5990, true, 2, stall},
        {6990, true, 2, stall},
        {7990, true, 2, stalled}}},
  };
  for (const Case& c : cases) {
    DeviceWatch watch;
    const DeviceWatch::Clock::time_point start{};
    for (const Look& look : c.looks) {
      EXPECT_EQ(watch.look(start + milliseconds(look.atMs), look.open, look.deliveries),
                look.expected)
          << c.name << " at " << look.atMs << " ms";
    }
  }
}

}  // namespace
}  // namespace ddv::capture
