#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_source.h"

namespace ddv {

// A file opened for reading single bytes by position. A name that names no file opens
// as an empty file (nothing is created). Bytes at or past the end read as 0. Reads go
// through one block of the file held in memory, so reading sample after sample costs a
// system call per block, not per byte, and the file is never held whole.
class InputFile {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path`; a missing file opens as empty. Any other failure is the error stop.
  void open(const std::string& path);
  // Reads from `source` instead of a file, under `name`; its size is unknown, so every
  // byte the source serves is read (see ByteSource).
  void open(ByteSource& source, const std::string& name);
  void close();

  bool isOpen() const { return open_; }
  bool missing() const { return missing_; }  // the name named no file
  std::uint64_t size() const { return size_; }
  // A file's length is known from the start; a stream's or a source's only at its end.
  bool lengthKnown() const { return fd_ >= 0 && !stream_ && source_ == nullptr; }
  const std::string& path() const { return path_; }

  // The bytes from `offset` (0-based) to the end of the block that holds it, at least one;
  // at or past the end of the file a block of zeros.
  std::span<const std::uint8_t> bytesFrom(std::uint64_t offset) {
    if (offset - blockStart_ >= blockLength_) loadForRun(offset);
    return {block_.data() + (offset - blockStart_),
            static_cast<std::size_t>(blockLength_ - (offset - blockStart_))};
  }

  // The byte at `offset` (0-based); 0 at or past the end.
  std::uint8_t byteAt(std::uint64_t offset) {
    const std::uint64_t inBlock = offset - blockStart_;
    if (inBlock < blockLength_) return block_[inBlock];
    return load(offset);
  }

 private:
  std::uint8_t load(std::uint64_t offset);

  std::uint8_t loadFromSource(std::uint64_t offset);
  std::uint8_t loadFromStream(std::uint64_t offset);
  void loadForRun(std::uint64_t offset);
  void zerosFrom(std::uint64_t offset);

  int fd_ = -1;
  ByteSource* source_ = nullptr;
  bool open_ = false;
  bool missing_ = false;
  bool stream_ = false;         // read in order as it comes (a FIFO), not by position
  std::uint64_t streamAt_ = 0;  // the offset of the stream's next block
  std::string path_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> block_;
  std::uint64_t blockStart_ = 0;
  std::uint64_t blockLength_ = 0;
};

// What tells that a file changed while it was read: its size and modification time (to
// the nanosecond), as they are now; nothing when the name leads to no file.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const std::string& path);

// Reads the file at `path` from its start to its end, handing each block to `use` in turn.
// A file that cannot be opened or read throws std::runtime_error, its text the path and
// the system's reason.
void readFileInBlocks(const std::string& path,
                      const std::function<void(std::span<const std::uint8_t>)>& use);

}  // namespace ddv
