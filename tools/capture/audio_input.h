#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/sample_ring.h"

namespace ddv::capture {

// The sound card could not be reached: the message names the device and gives the sound
// system's own reason.
struct CaptureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the sound system lists of the capture devices.
struct DeviceListing {
  std::string driver;              // the driver in use ("pulseaudio", "alsa", "disk", ...)
  std::vector<std::string> names;  // the devices it lists by name (the default is not one)
};

// The sound card's capture side, as 16-bit signed samples (channels interleaved) at the
// asked rate; the sound system converts when the card records otherwise. The samples go
// into the ring from the sound system's own thread, which does nothing else. A full ring
// makes that thread wait for room rather than drop samples: the disk driver of the tests
// delivers as fast as it is taken, and a real card's ring (a minute) is full only if the
// recorder has stopped taking.
class AudioInput {
 public:
  // Throws CaptureError when the sound system cannot start.
  static DeviceListing listDevices();

  // Opens `device` (empty: the system's default) without starting it. Throws CaptureError.
  AudioInput(const std::string& device, int rate, int channels, SampleRing& ring);
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  void start();
  // Stops delivery for good; afterwards the ring holds everything that was delivered.
  void stop();

  // Whether the sound system says the device is open and recording. Once it is not, the
  // ring holds what the device recorded before, and nothing more comes.
  bool open() const;
  // How many deliveries the sound system's thread has begun so far (one per buffer, or
  // per wait for room in the ring).
  std::uint64_t deliveries() const;
  // Stops delivery without closing the device, for one whose thread may never return
  // (closing waits for it). The device is left to the end of the program.
  void abandon();
  // The device as the take's origin names it: its name (or "the default capture device")
  // and the sound system's driver, "tape (SDL's pulseaudio driver)".
  const std::string& description() const { return description_; }

 private:
  struct Delivery;  // what the sound system's thread writes to; see the .cpp
  std::unique_ptr<Delivery> delivery_;
  std::uint32_t device_ = 0;
  bool abandoned_ = false;
  std::string description_;
};

// What the user calls a device in messages: its name, or "the default capture device".
std::string deviceLabel(const std::string& device);

}  // namespace ddv::capture
