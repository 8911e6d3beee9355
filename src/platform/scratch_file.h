#pragma once

#include <cstddef>
#include <cstdint>

namespace ddv {

// An unnamed file for work that does not fit in memory: made in $TMPDIR (or /tmp) with
// no name, so that it goes with the process however that ends. Bytes are appended and
// read back from any place. Every failure (no such folder, a full disk) is a false return,
// for the caller to do without.
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool usable() const { return fd_ >= 0; }
  // Appends all `count` bytes, or returns false and the size stays as it was.
  bool append(const std::uint8_t* bytes, std::size_t count);
  // Reads exactly `count` bytes from `offset`, or returns false.
  bool readAt(std::size_t offset, std::uint8_t* bytes, std::size_t count) const;
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace ddv
