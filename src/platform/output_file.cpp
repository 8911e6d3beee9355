#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/signals.h"

namespace ddv {
namespace {

// The longest name a folder holds, and what the temporary name adds to the target's:
// a dot before it and ".XXXXXX" after it.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kTemporaryAddition = 8;

std::string reasonOf(int err) { return std::strerror(err); }

// The descriptor that a name of the system's own stands for (/dev/stdout, /dev/fd/3), or -1.
int descriptorNamed(const std::string& path) {
  std::error_code error;
  const std::string name = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) return -1;
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
    const std::string number = name.substr(folder.size());
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(number.c_str());
  }
  return -1;
}

const char* kindOf(mode_t mode) {
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// The permissions a new file gets: everyone may read and write, less the user's umask.
// The umask is read where the system shows it: setting it to read it back would, for a
// moment, let another thread of the program (a recording tool's audio) create files open
// to all.
mode_t newFileMode() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
    }
    std::fclose(status);
  } else {
    mask = ::umask(022);
    ::umask(mask);
  }
  return 0666 & ~mask;
}

std::string folderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path().string() : ".";
}

}  // namespace

OutputError::OutputError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": cannot write (" + reason + ")"), path_(path), reason_(reason) {}

OutputFile::OutputFile(const std::string& path, Dash dash) : path_(path) {
  if (dash == Dash::StandardOutput && path == "-") {
    openDirect(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    return;
  }
  if (const int named = descriptorNamed(path); named >= 0) {
    openDirect(::fcntl(named, F_DUPFD_CLOEXEC, 0));
    return;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) fail(errno);
    openTemporary(false, 0);
    return;
  }
  if (S_ISLNK(info.st_mode)) {
    // The link is replaced, never written through: a link planted where a file is saved
    // cannot make the program write a device or another file.
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
      if (S_ISDIR(target.st_mode)) throw OutputError(path, "it is a folder");
      if (!S_ISREG(target.st_mode)) {
        throw OutputError(path, std::string("it is a link to ") + kindOf(target.st_mode));
      }
    }
    openTemporary(false, 0);
    return;
  }
  if (S_ISDIR(info.st_mode)) throw OutputError(path, "it is a folder");
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interruptRequested());
    openDirect(fd);
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) fail(errno);
    if ((opened.st_mode & S_IFMT) != (info.st_mode & S_IFMT)) {
      discard();
      throw OutputError(path, "it changed while it was opened");
    }
    return;
  }
  if (!S_ISREG(info.st_mode)) throw OutputError(path, std::string("it is ") + kindOf(info.st_mode));
  // The new file takes the old one's place by a rename, which a read-only file does not
  // stop: it is refused here as opening it for writing would refuse it.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
  openTemporary(true, info.st_mode & 0777);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::openDirect(int fd) {
  if (fd < 0) fail(errno);
  fd_ = fd;
  direct_ = true;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(errno);
  if (S_ISBLK(info.st_mode)) {
    discard();
    throw OutputError(path_, "it is a block device");
  }
}

void OutputFile::openTemporary(bool replacing, unsigned mode) {
  const std::filesystem::path target(path_);
  const std::string name = target.filename().string();
  if (name.empty()) fail(EISDIR);
  std::string pattern =
      folderOf(target) + "/." + name.substr(0, kLongestName - kTemporaryAddition) + ".XXXXXX";
  {
    SignalsHeld held;
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    temporary_ = pattern;
    slot_ = rememberTemporary(temporary_.c_str());
    if (slot_ < 0) fail(EMFILE);
  }
  // mkstemp makes the file private; the finished file gets the old one's permissions
  // (set-id bits never: the new file is the writer's own) or a new file's. A file system
  // without permissions (FAT) refuses the change, which costs nothing there.
  if (!replacing) mode = newFileMode();
  if (::fchmod(fd_, mode) != 0 && errno != EPERM && errno != ENOTSUP) fail(errno);
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t length = bytes.size();
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, length);
    if (n < 0) {
      if (errno == EINTR && !interruptRequested()) continue;
      throw OutputError(path_, reasonOf(errno));
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void OutputFile::commit() {
  if (fd_ < 0) return;
  if (direct_) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) throw OutputError(path_, reasonOf(errno));
    return;
  }
  if (::fsync(fd_) != 0) fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errno);
  {
    SignalsHeld held;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    forgetTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
  }
  // The rename is only lasting once the folder is on disk too.
  const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;  // a folder we may not read: the rename stands, unflushed
  const int synced = ::fsync(folder);
  const int err = errno;
  ::close(folder);
  if (synced != 0 && err != EINVAL) throw OutputError(path_, reasonOf(err));
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  forgetTemporary(slot_);
  slot_ = -1;
  temporary_.clear();
}

void OutputFile::fail(int err) {
  discard();
  throw OutputError(path_, reasonOf(err));
}

void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, Dash dash) {
  OutputFile out(path, dash);
  out.write(bytes);
  out.commit();
}

}  // namespace ddv
