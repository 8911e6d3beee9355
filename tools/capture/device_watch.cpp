#include "capture/device_watch.h"

namespace ddv::capture {
namespace {

// A look this long after the last is no measure of the device: the recorder itself was away.
constexpr auto kLongestGap = std::chrono::seconds(1);

}  // namespace

std::optional<DeviceLoss> DeviceWatch::look(Clock::time_point now, bool open,
                                            std::uint64_t deliveries) {
  if (!open) return DeviceLoss::kClosed;
  if (!looked_ || deliveries != deliveries_ || now - lastLook_ > kLongestGap) {
    lastDelivery_ = now;
    deliveries_ = deliveries;
  }
  looked_ = true;
  lastLook_ = now;
  if (now - lastDelivery_ >= stallTime_) return DeviceLoss::kStalled;
  return std::nullopt;
}

}  // namespace ddv::capture
