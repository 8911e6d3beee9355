/*
 * Derives the folder from the running program's path: /usr/bin/tool gives /usr/share/deduvidiro.
 */
#include "platform/data_folder.h"

#include <system_error>

namespace ddv {

std::filesystem::path installedDataFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path() / "share" / "deduvidiro";
}

}  // namespace ddv
