/*
 * Keeps bytes in a file without a name, written at the end and read at any offset. Both ways pass
 * explicit offsets, so neither moves a shared file position. If no file could be made, fd_ stays
 * negative and both return false.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ddv {

ScratchFile::ScratchFile() {
  const char* folder = std::getenv("TMPDIR");
  const std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  // A file system without unnamed files: a private name, taken away at once.
  std::string name = dir + "/.deduvidiro-scratch-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  // The open descriptor keeps the file alive without its name, until it is closed.
  if (fd_ >= 0) ::unlink(name.c_str());
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ScratchFile::append(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0) return false;
  std::size_t at = size_;  // a failed append leaves the size as it was
  while (count > 0) {
    // Bytes of an append that failed halfway lie past size_, and the next append writes over them.
    const ssize_t put = ::pwrite(fd_, bytes, count, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
    at += static_cast<std::size_t>(put);
  }
  size_ = at;
  return true;
}

bool ScratchFile::readAt(std::size_t offset, std::uint8_t* bytes, std::size_t count) const {
  if (fd_ < 0) return false;
  while (count > 0) {
    const ssize_t got = ::pread(fd_, bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before `count` bytes came; the buffer may then be partly filled.
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::size_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace ddv
