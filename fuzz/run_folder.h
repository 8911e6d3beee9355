#pragma once
// The run folder of a fuzz target that writes files: a folder of its own under /dev/shm (in
// memory, so that a file an input costs little) when there is one, else /tmp, removed when
// the run ends.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ddv::fuzz {

// Makes the folder STEM-XXXXXX; `finding` (which does not return) is told when it cannot.
inline std::filesystem::path makeRunFolder(const std::string& stem,
                                           void (*finding)(const char*, const std::string&)) {
  const char* shm = "/dev/shm";
  std::string pattern =
      std::string(std::filesystem::is_directory(shm) ? shm : "/tmp") + "/" + stem + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) finding("cannot make the run folder", pattern);
  static std::filesystem::path made;
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

}  // namespace ddv::fuzz
