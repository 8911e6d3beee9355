#pragma once

#include <atomic>
#include <cstdint>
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

// The sound card's capture side, as 16-bit signed samples (channels interleaved) at the
// asked rate; the sound system converts when the card records otherwise. The samples go
// into the ring from the sound system's own thread, which does nothing else.
class AudioInput {
 public:
  // The capture devices' names. Throws CaptureError when the sound system cannot start.
  static std::vector<std::string> deviceNames();

  // Opens `device` (empty: the system's default) without starting it. Throws CaptureError.
  AudioInput(const std::string& device, int rate, int channels, SampleRing& ring);
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  void start();
  // Stops delivery for good; afterwards the ring holds everything that was delivered.
  void stop();

  // Called from the sound system's thread. A full ring makes it wait for room rather than
  // drop samples: the disk driver of the tests delivers as fast as it is taken, and a real
  // card's ring (a minute) is full only if the recorder has stopped taking.
  void deliver(const std::int16_t* samples, std::size_t count);

 private:
  SampleRing& ring_;
  std::uint32_t device_ = 0;
  std::atomic<bool> stopping_{false};
};

// What the user calls a device in messages: its name, or "the default capture device".
std::string deviceLabel(const std::string& device);

}  // namespace ddv::capture
