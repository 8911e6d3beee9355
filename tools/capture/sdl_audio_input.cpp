// The capture device through SDL's audio subsystem. Only this file knows SDL.
#include <SDL.h>

#include <chrono>
#include <thread>

#include "capture/audio_input.h"

namespace ddv::capture {
namespace {

// SDL's own log lines (the disk driver announces itself as "critical") would write over
// the live screen; what matters of them comes back through SDL_GetError.
void quietLog(void*, int, SDL_LogPriority, const char*) {}

// `who`: what the message names (the device, when one is being opened).
void startAudio(const std::string& who) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C is ours: it ends the take
  SDL_LogSetOutputFunction(quietLog, nullptr);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    throw CaptureError(who + "the sound system cannot start: " + SDL_GetError());
  }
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
  startAudio("");
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

AudioInput::AudioInput(const std::string& device, int rate, int channels, SampleRing& ring)
    : ring_(ring) {
  startAudio(deviceLabel(device) + ": ");
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.samples = 1024;
  wanted.callback = onSamples;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device_ =
      SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &wanted, &obtained, 0);
  if (device_ == 0) {
    std::string reason = SDL_GetError();
    if (SDL_GetNumAudioDevices(1) == 0) reason = "no capture device found (" + reason + ")";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw CaptureError(deviceLabel(device) + ": cannot record from it: " + reason);
  }
}

AudioInput::~AudioInput() {
  stop();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioInput::start() { SDL_PauseAudioDevice(device_, 0); }

void AudioInput::stop() {
  if (device_ == 0) return;
  stopping_.store(true, std::memory_order_relaxed);
  SDL_CloseAudioDevice(device_);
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
