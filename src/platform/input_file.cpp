#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/program_end.h"
#include "platform/signals.h"

namespace ddv {

InputFile::~InputFile() { close(); }

void InputFile::open(const std::string& path) {
  close();
  path_ = path;
  open_ = true;
  missing_ = false;
  stream_ = false;
  size_ = 0;
  blockStart_ = 0;
  blockLength_ = 0;
  // A FIFO opens only once a writer has opened it: Ctrl-C while waiting ends the run.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 && errno == EINTR && interruptRequested()) throwInterrupt();
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const int err = errno;
    if (err == ENOENT) {
      missing_ = true;
      return;
    }
    open_ = false;
    errorStopErrno("open", path, err);
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int err = errno;
    close();
    errorStopErrno("read", path, err);
  }
  if (S_ISDIR(info.st_mode)) {
    close();
    errorStop(path, "cannot read (it is a folder, not a file)");
  }
  size_ = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Anything else (a FIFO, a terminal, a character device) is read as it comes, in order.
  stream_ = !S_ISREG(info.st_mode);
  streamAt_ = 0;
  block_.resize(kBlockSize);
}

void InputFile::open(ByteSource& source, const std::string& name) {
  close();
  path_ = name;
  open_ = true;
  missing_ = false;
  stream_ = false;
  source_ = &source;
  size_ = 0;
  blockStart_ = 0;
  blockLength_ = 0;
  block_.resize(kBlockSize);
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  source_ = nullptr;
  open_ = false;
  blockLength_ = 0;
}

std::uint8_t InputFile::loadFromSource(std::uint64_t offset) {
  const std::uint64_t start = offset - offset % kBlockSize;
  std::size_t got = 0;
  while (got < kBlockSize) {
    const std::size_t n = source_->read(start + got, block_.data() + got, kBlockSize - got);
    if (n == 0) break;
    got += n;
  }
  // A short block is the source's end: the rest of it reads as 0, and so does all after it.
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got), block_.end(), 0);
  if (got < kBlockSize) source_ = nullptr;
  size_ = std::max(size_, start + got);
  blockStart_ = start;
  blockLength_ = kBlockSize;
  return block_[offset - start];
}

void InputFile::zerosFrom(std::uint64_t offset) {
  block_.resize(kBlockSize);
  std::fill(block_.begin(), block_.end(), 0);
  blockStart_ = offset;
  blockLength_ = kBlockSize;
}

void InputFile::loadForRun(std::uint64_t offset) {
  load(offset);
  // A file that shrank under us ends before `offset`: zeros from there on.
  if (offset - blockStart_ >= blockLength_) zerosFrom(offset);
}

std::uint8_t InputFile::loadFromStream(std::uint64_t offset) {
  const std::uint64_t start = offset - offset % kBlockSize;
  // Blocks come in order; one behind the stream is gone, and reads as 0.
  if (start < streamAt_ || fd_ < 0) {
    std::fill(block_.begin(), block_.end(), 0);
    blockStart_ = start;
    blockLength_ = kBlockSize;
    return 0;
  }
  while (streamAt_ <= start) {
    std::size_t got = 0;
    while (got < kBlockSize) {
      const ssize_t n = ::read(fd_, block_.data() + got, kBlockSize - got);
      if (n < 0) {
        if (errno != EINTR) errorStopErrno("read", path_, errno);
        if (interruptRequested()) throwInterrupt();  // Ctrl-C while the writer is silent
        continue;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got), block_.end(), 0);
    blockStart_ = streamAt_;
    streamAt_ += kBlockSize;
    size_ = blockStart_ + got;
    if (got < kBlockSize) {  // the writer closed it: everything after reads as 0
      ::close(fd_);
      fd_ = -1;
      if (blockStart_ < start) std::fill(block_.begin(), block_.end(), 0);
      blockStart_ = start;
      streamAt_ = start + kBlockSize;
      break;
    }
  }
  blockLength_ = kBlockSize;
  return block_[offset - blockStart_];
}

std::uint8_t InputFile::load(std::uint64_t offset) {
  if (source_ != nullptr) return loadFromSource(offset);
  if (stream_) return loadFromStream(offset);
  if (fd_ < 0 || offset >= size_) {
    // Past the end every byte reads as 0: a block of zeros from here on serves them at
    // the speed of any other block (a header may claim gigabytes that are not there).
    if (block_.empty()) return 0;
    zerosFrom(offset);
    return 0;
  }
  const std::uint64_t start = offset - offset % kBlockSize;
  std::size_t got = 0;
  while (got < kBlockSize) {
    const ssize_t n =
        ::pread(fd_, block_.data() + got, kBlockSize - got, static_cast<off_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      errorStopErrno("read", path_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  blockStart_ = start;
  blockLength_ = got;
  if (got < kBlockSize && start + got < size_) size_ = start + got;  // the file shrank
  const std::uint64_t inBlock = offset - start;
  return inBlock < got ? block_[inBlock] : 0;
}

void readFileInBlocks(const std::string& path,
                      const std::function<void(std::span<const std::uint8_t>)>& use) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> block(1 << 20);
  try {
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(path + ": read error (" + std::strerror(errno) + ")");
      if (n == 0) break;
      use({block.data(), static_cast<std::size_t>(n)});
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{
      static_cast<std::uint64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace ddv
