#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/program_end.h"
#include "platform/signals.h"

namespace ddv {

OutputFile::~OutputFile() { abandon(); }

void OutputFile::fail(const std::string& action, int err) {
  const std::string path = path_;
  abandon();
  errorStopErrno(action, path, err);
}

void OutputFile::create(const std::string& path) {
  abandon();
  path_ = path;
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) errorStop("cannot write " + path + ": it is a folder");
  // The new file takes the old one's place by a rename, which a read-only file does not
  // stop: it is refused here as opening it for writing would refuse it.
  if (exists && ::access(path.c_str(), W_OK) != 0) fail("write", errno);
  if (exists && !S_ISREG(info.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail("write", errno);
    return;
  }
  const std::filesystem::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  // The temporary name adds 8 characters: a name near the longest a folder holds (255)
  // is cut for it, so that every name that can be saved gets its temporary file.
  std::string pattern = folder + "/." + target.filename().string().substr(0, 240) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) fail("write", errno);
  tempPath_ = name.data();
  mode_t mode = 0;
  if (exists) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) fail("write", errno);
}

void OutputFile::write(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void OutputFile::commit() {
  if (tempPath_.empty()) {
    if (::close(fd_) != 0) {
      fd_ = -1;
      fail("write", errno);
    }
    fd_ = -1;
    return;
  }
  if (::fsync(fd_) != 0) fail("write", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail("write", errno);
  if (interruptRequested()) {
    abandon();
    throwInterrupt();
  }
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) fail("write", errno);
  tempPath_.clear();
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

}  // namespace ddv
