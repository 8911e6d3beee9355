/*
 * Repeats write() on whatever remains, since one call may accept only part.
 */
#include "platform/write_fully.h"

#include <unistd.h>

#include <cerrno>

namespace ddv {

int writeFully(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this, a write of 0 bytes would be repeated forever.
    if (n == 0) return ENOSPC;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace ddv
