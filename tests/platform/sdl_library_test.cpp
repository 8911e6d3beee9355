#include "platform/sdl/sdl_library.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"

namespace ddv {
namespace {

// A library that cannot be loaded ends in the error stop, naming it and saying why.
TEST(SdlLibrary, AMissingLibraryIsTheErrorStopNamingIt) {
  try {
    sdl::load("cannot open the waveform window", "libSDL2-missing.so.0");
    ADD_FAILURE() << "a missing library loaded";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitError);
    EXPECT_EQ(end.message.rfind("cannot open the waveform window: the SDL library "
                                "libSDL2-missing.so.0 cannot be loaded (",
                                0),
              0u)
        << end.message;
  }
}

// The installed library resolves every function of the lists.
TEST(SdlLibrary, TheInstalledLibraryResolvesEveryFunction) {
  const sdl::Library sdl = sdl::load("testing");
#define DDV_SDL_CHECK(name) EXPECT_NE(sdl.name, nullptr) << #name;
  DDV_SDL_VIDEO_FUNCTIONS(DDV_SDL_CHECK)
  DDV_SDL_AUDIO_FUNCTIONS(DDV_SDL_CHECK)
#undef DDV_SDL_CHECK
  EXPECT_STREQ(sdl.GetError(), "");  // and callable: nothing has failed yet
}

}  // namespace
}  // namespace ddv
