/*
 * Sums every byte of a file read in 64 KiB blocks; the function's name is a macro, so the same
 * source can be compiled again under another name.
 */
#include "bare_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace ddv::bench {

#ifndef DDV_BARE_PASS
#define DDV_BARE_PASS barePass
#endif

std::uint64_t DDV_BARE_PASS(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<unsigned char> block(64 * 1024);
  std::uint64_t sum = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) sum += block[static_cast<std::size_t>(i)];
  }
  ::close(fd);
  return sum;
}

}  // namespace ddv::bench
