#pragma once

#include <cstddef>

namespace ddv {

// Writes all `size` bytes of `data` to `fd`, going on after a signal interrupts a write:
// 0, or the errno of the write that failed (ENOSPC for one that wrote nothing). Safe to
// call from a signal handler.
int writeFully(int fd, const void* data, std::size_t size);

}  // namespace ddv
