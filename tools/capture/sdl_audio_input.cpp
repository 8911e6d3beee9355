// The capture device through SDL's audio subsystem, SDL loaded when first needed. Only
// this file knows SDL.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "capture/audio_input.h"
#include "platform/sdl/sdl_library.h"

namespace ddv::capture {
namespace {

// The library, loaded on first use; `doing` names what needed it when it cannot be loaded.
const sdl::Library& sdlLibrary(const std::string& doing) {
  static std::optional<sdl::Library> library;
  if (!library) library = sdl::load(doing);
  return *library;
}

// SDL's own log lines (the disk driver announces itself as "critical") would write over
// the live screen; what matters of them comes back through SDL_GetError.
void quietLog(void*, int, SDL_LogPriority, const char*) {}

// `who`: what the message names (the device, when one is being opened).
const sdl::Library& startAudio(const std::string& who) {
  const sdl::Library& sdl = sdlLibrary(who + "cannot record");
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C is ours: it ends the take
  sdl.LogSetOutputFunction(quietLog, nullptr);
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw CaptureError(who + "the sound system cannot start: " + sdl.GetError());
  }
  return sdl;
}

}  // namespace

// The target of SDL's callback. It lives apart from the AudioInput so that an abandoned
// device's thread, should it ever wake, finds it still there.
struct AudioInput::Delivery {
  SampleRing& ring;
  std::size_t channels;
  std::uint32_t device = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> closed{false};  // SDL said the device closed while filling a buffer
  std::atomic<std::uint64_t> count{0};

  void deliver(const std::int16_t* samples, std::size_t n) {
    count.fetch_add(1, std::memory_order_relaxed);
    if (stopping.load(std::memory_order_relaxed) || closed.load(std::memory_order_relaxed)) return;
    if (sdlLibrary("").GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING) {
      // The device failed while this buffer was being filled: SDL kept what it had read and
      // filled the rest with silence (zeros), as it fills every buffer after. Only the
      // samples read are the take's; a trailing run of true zeros goes with the padding.
      while (n > 0 && samples[n - 1] == 0) --n;
      n += (channels - n % channels) % channels;
      closed.store(true, std::memory_order_relaxed);
    }
    for (;;) {
      const std::size_t pushed = ring.push(samples, n);
      samples += pushed;
      n -= pushed;
      if (n == 0 || stopping.load(std::memory_order_relaxed)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      count.fetch_add(1, std::memory_order_relaxed);  // waiting for room is no stall
    }
  }

  static void onSamples(void* delivery, Uint8* stream, int length) {
    static_cast<Delivery*>(delivery)->deliver(
        reinterpret_cast<const std::int16_t*>(stream),
        static_cast<std::size_t>(length) / sizeof(std::int16_t));
  }
};

std::string deviceLabel(const std::string& device) {
  return device.empty() ? std::string("the default capture device") : device;
}

DeviceListing AudioInput::listDevices() {
  const sdl::Library& sdl = startAudio("");
  DeviceListing listing;
  if (const char* driver = sdl.GetCurrentAudioDriver()) listing.driver = driver;
  const int count = sdl.GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    if (const char* name = sdl.GetAudioDeviceName(i, 1)) listing.names.emplace_back(name);
  }
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  return listing;
}

AudioInput::AudioInput(const std::string& device, int rate, int channels, SampleRing& ring)
    : delivery_(new Delivery{ring, static_cast<std::size_t>(channels)}) {
  const sdl::Library& sdl = startAudio(deviceLabel(device) + ": ");
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = 1024;
  wanted.callback = Delivery::onSamples;
  wanted.userdata = delivery_.get();
  SDL_AudioSpec obtained{};
  device_ =
      sdl.OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &wanted, &obtained, 0);
  if (device_ == 0) {
    std::string reason = sdl.GetError();
    if (sdl.GetNumAudioDevices(1) == 0) reason = "no capture device found (" + reason + ")";
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    throw CaptureError(deviceLabel(device) + ": cannot record from it: " + reason);
  }
  delivery_->device = device_;  // before start(): no callback comes while the device pauses
  description_ = deviceLabel(device);
  if (const char* driver = sdl.GetCurrentAudioDriver())
    description_ += std::string(" (SDL's ") + driver + " driver)";
}

AudioInput::~AudioInput() {
  stop();
  // Quitting closes every device, which would wait for the abandoned one's thread.
  if (!abandoned_) sdlLibrary("").QuitSubSystem(SDL_INIT_AUDIO);
}

// The constructor has loaded the library: these find it loaded.
void AudioInput::start() { sdlLibrary("").PauseAudioDevice(device_, 0); }

void AudioInput::stop() {
  if (device_ == 0) return;
  delivery_->stopping.store(true, std::memory_order_relaxed);
  sdlLibrary("").CloseAudioDevice(device_);
  device_ = 0;
}

bool AudioInput::open() const {
  return device_ != 0 && !delivery_->closed.load(std::memory_order_relaxed) &&
         sdlLibrary("").GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

std::uint64_t AudioInput::deliveries() const {
  return delivery_ ? delivery_->count.load(std::memory_order_relaxed) : 0;
}

void AudioInput::abandon() {
  if (device_ == 0) return;
  delivery_->stopping.store(true, std::memory_order_relaxed);
  static_cast<void>(delivery_.release());  // left for the thread, should it wake
  device_ = 0;
  abandoned_ = true;
}

}  // namespace ddv::capture
