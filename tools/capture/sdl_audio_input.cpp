// The capture device through SDL's audio subsystem, SDL loaded when first needed. Only
// this file knows SDL.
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

void onSamples(void* input, Uint8* stream, int length) {
  static_cast<AudioInput*>(input)->deliver(reinterpret_cast<const std::int16_t*>(stream),
                                           static_cast<std::size_t>(length) / sizeof(std::int16_t));
}

}  // namespace

std::string deviceLabel(const std::string& device) {
  return device.empty() ? std::string("the default capture device") : device;
}

std::vector<std::string> AudioInput::deviceNames() {
  const sdl::Library& sdl = startAudio("");
  std::vector<std::string> names;
  const int count = sdl.GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    if (const char* name = sdl.GetAudioDeviceName(i, 1)) names.emplace_back(name);
  }
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

AudioInput::AudioInput(const std::string& device, int rate, int channels, SampleRing& ring)
    : ring_(ring) {
  const sdl::Library& sdl = startAudio(deviceLabel(device) + ": ");
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = 1024;
  wanted.callback = onSamples;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device_ =
      sdl.OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &wanted, &obtained, 0);
  if (device_ == 0) {
    std::string reason = sdl.GetError();
    if (sdl.GetNumAudioDevices(1) == 0) reason = "no capture device found (" + reason + ")";
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    throw CaptureError(deviceLabel(device) + ": cannot record from it: " + reason);
  }
}

AudioInput::~AudioInput() {
  stop();
  sdlLibrary("").QuitSubSystem(SDL_INIT_AUDIO);
}

// The constructor has loaded the library: these find it loaded.
void AudioInput::start() { sdlLibrary("").PauseAudioDevice(device_, 0); }

void AudioInput::stop() {
  if (device_ == 0) return;
  stopping_.store(true, std::memory_order_relaxed);
  sdlLibrary("").CloseAudioDevice(device_);
  device_ = 0;
}

void AudioInput::deliver(const std::int16_t* samples, std::size_t count) {
  for (;;) {
    const std::size_t pushed = ring_.push(samples, count);
    samples += pushed;
    count -= pushed;
    if (count == 0 || stopping_.load(std::memory_order_relaxed)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ddv::capture
