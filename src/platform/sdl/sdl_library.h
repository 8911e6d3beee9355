#pragma once
// The SDL library, loaded when it is first needed: a run that opens no window (or records
// nothing through SDL's audio) never loads SDL or the display libraries it brings, and so
// starts at once. SDL's header gives the types and constants; the functions come from the
// library, resolved by name into a table.
//
//   const sdl::Library sdl = sdl::load("cannot open the waveform window");
//   SDL_Window* window = sdl.CreateWindow(...);   // SDL_CreateWindow
//
// A program that needs more of SDL adds the functions to the lists below.

#include <SDL.h>

#include <string>

namespace ddv::sdl {

// The library's file as the dynamic loader finds it (the run-time package's soname).
inline constexpr const char* kLibraryFile = "libSDL2-2.0.so.0";

// Each function under its name without the "SDL_" prefix, one a line.
// clang-format off
#define DDV_SDL_VIDEO_FUNCTIONS(X) \
  X(GetError)                      \
  X(SetHint)                       \
  X(InitSubSystem)                 \
  X(QuitSubSystem)                 \
  X(GetDisplayUsableBounds)        \
  X(CreateWindow)                  \
  X(DestroyWindow)                 \
  X(CreateRenderer)                \
  X(DestroyRenderer)               \
  X(RenderSetLogicalSize)          \
  X(CreateTexture)                 \
  X(DestroyTexture)                \
  X(LockTexture)                   \
  X(UnlockTexture)                 \
  X(SetRenderDrawColor)            \
  X(RenderClear)                   \
  X(RenderCopy)                    \
  X(RenderPresent)                 \
  X(GetTicks64)                    \
  X(PollEvent)                     \
  X(PumpEvents)                    \
  X(FlushEvents)                   \
  X(WaitEventTimeout)              \
  X(StartTextInput)                \
  X(StopTextInput)
// Recording through SDL's audio capture.
#define DDV_SDL_AUDIO_FUNCTIONS(X) \
  X(GetNumAudioDevices)            \
  X(GetAudioDeviceName)            \
  X(GetCurrentAudioDriver)         \
  X(OpenAudioDevice)               \
  X(PauseAudioDevice)              \
  X(CloseAudioDevice)              \
  X(GetAudioDeviceStatus)          \
  X(DequeueAudio)                  \
  X(GetQueuedAudioSize)            \
  X(ClearQueuedAudio)              \
  X(Delay) \
  X(LogSetOutputFunction)
// clang-format on

struct Library {
#define DDV_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  DDV_SDL_VIDEO_FUNCTIONS(DDV_SDL_POINTER)
  DDV_SDL_AUDIO_FUNCTIONS(DDV_SDL_POINTER)
#undef DDV_SDL_POINTER
};

// Loads the library (the loader keeps it loaded until the program ends) and resolves every
// function. When that fails, the error stop: `doing` (what needed SDL, "cannot open the
// waveform window"), then the library's name and the loader's reason.
Library load(const std::string& doing, const char* file = kLibraryFile);

}  // namespace ddv::sdl
