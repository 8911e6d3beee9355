/*
 * Loads SDL at run time and fills a table of function pointers, ending the program when the
 * library or a function is missing.
 */
#include "platform/sdl/sdl_library.h"

#include <dlfcn.h>

#include "platform/program_end.h"

namespace ddv::sdl {

Library load(const std::string& doing, const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    errorStop(doing + ": the SDL library " + file + " cannot be loaded (" +
              (why != nullptr ? why : "unknown") + "); install SDL 2 (Debian: libsdl2-2.0-0)");
  }
  // The handle stays open, because the pointers are valid only while the library is loaded.
  Library library;
  auto resolve = [&](auto& pointer, const char* name) {
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
    if (pointer == nullptr)
      errorStop(doing + ": the SDL library " + file + " has no " + name + " (too old?)");
  };
// A field X is looked up as "SDL_X", so field names must match SDL's.
#define DDV_SDL_RESOLVE(name) resolve(library.name, "SDL_" #name);
  DDV_SDL_VIDEO_FUNCTIONS(DDV_SDL_RESOLVE)
  DDV_SDL_AUDIO_FUNCTIONS(DDV_SDL_RESOLVE)
#undef DDV_SDL_RESOLVE
  return library;
}

}  // namespace ddv::sdl
