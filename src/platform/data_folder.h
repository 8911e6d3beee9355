#pragma once

#include <filesystem>

namespace ddv {

// Where the installed template files are: share/deduvidiro beside the running program's
// bin/ folder (the build tree has the same layout). Empty when the program's own path
// cannot be found.
std::filesystem::path installedDataFolder();

}  // namespace ddv
