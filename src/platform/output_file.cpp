#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

FileIdentity identityOfStat(const struct stat& info) {
  FileIdentity id;
  id.device = info.st_dev;
  id.inode = info.st_ino;
  id.characterDevice = S_ISCHR(info.st_mode);
  return id;
}

std::optional<FileIdentity> identityOfDescriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identityOfStat(info);
}

std::optional<FileIdentity> identityOfName(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return identityOfStat(info);
  if (errno != ENOENT) return std::nullopt;
  // A name that leads nowhere yet (or a link that does): the folder and the name.
  const std::filesystem::path target(path);
  struct stat folder {};
  if (::stat(folderOf(target).c_str(), &folder) != 0) return std::nullopt;
  FileIdentity id = identityOfStat(folder);
  id.characterDevice = false;
  id.newName = target.filename().string();
  if (id.newName.empty()) return std::nullopt;
  return id;
}

// A name for the temporary file beside the target, hidden and unlikely to be taken.
std::string temporaryName(const std::filesystem::path& target) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 6> noise{};
  if (std::FILE* random = std::fopen("/dev/urandom", "rbe")) {
    if (std::fread(noise.data(), 1, noise.size(), random) != noise.size()) noise.fill(0);
    std::fclose(random);
  }
  std::string name = target.filename().string().substr(0, kLongestName - kTemporaryAddition);
  std::string suffix = ".";
  const auto pid = static_cast<unsigned>(::getpid());
  for (std::size_t i = 0; i < noise.size(); ++i)
    suffix += kLetters[(noise[i] + pid * (i + 7)) % (sizeof kLetters - 1)];
  return folderOf(target) + "/." + name + suffix;
}

}  // namespace

OutputRefused::OutputRefused(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}

std::optional<FileIdentity> outputIdentity(const std::string& path, Dash dash) {
  if (dash == Dash::StandardOutput && path == "-") return identityOfDescriptor(STDOUT_FILENO);
  return identityOfName(path);
}

std::optional<FileIdentity> inputIdentity(const std::string& path) {
  if (path == "-") return identityOfDescriptor(STDIN_FILENO);
  return identityOfName(path);
}

std::optional<std::string> recordingKindOf(std::span<const std::uint8_t> head) {
  auto at = [&head](std::size_t offset, const char* text) {
    const std::size_t length = std::strlen(text);
    return head.size() >= offset + length && std::memcmp(head.data() + offset, text, length) == 0;
  };
  if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64")) && at(8, "WAVE")) return "a WAV file";
  if (at(0, "fLaC")) return "a FLAC file";
  if (at(0, "OggS")) return "an Ogg file";
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "an AIFF file";
  if (at(0, "ID3")) return "an MP3 file";
  // An MPEG audio frame's header: the sync bits, then no reserved version, layer, bit
  // rate or sample rate.
  if (head.size() >= 3 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 &&
      ((head[1] >> 3) & 3) != 1 && ((head[1] >> 1) & 3) != 0 && (head[2] >> 4) != 0 &&
      (head[2] >> 4) != 15 && ((head[2] >> 2) & 3) != 3) {
    return "an MP3 file";
  }
  return std::nullopt;
}

std::optional<std::string> recordingKindOfFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<std::uint8_t, 12> head{};
  const ssize_t got = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (got <= 0) return std::nullopt;
  return recordingKindOf(std::span(head.data(), static_cast<std::size_t>(got)));
}

void checkOutputs(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs,
                  bool force, Dash dash, bool forceOffered) {
  const std::string hint = forceOffered ? " (--force replaces it)" : "";
  std::vector<std::optional<FileIdentity>> inputIds;
  for (const std::string& input : inputs) inputIds.push_back(inputIdentity(input));
  std::vector<std::optional<FileIdentity>> outputIds;
  for (const PlannedOutput& output : outputs) {
    const std::optional<FileIdentity> id = outputIdentity(output.path, dash);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (id && inputIds[i] && !id->characterDevice && *id == *inputIds[i]) {
        throw OutputRefused(output.path,
                            "is the input " + inputs[i] + "; " + output.what + " would replace it");
      }
    }
    for (std::size_t o = 0; o < outputIds.size(); ++o) {
      if (id && outputIds[o] && !id->characterDevice && *id == *outputIds[o]) {
        throw OutputRefused(output.path, "is also " + outputs[o].what + " " + outputs[o].path +
                                             "; give each output a file of its own");
      }
    }
    outputIds.push_back(id);
    if (force || (dash == Dash::StandardOutput && output.path == "-")) continue;
    struct stat info {};
    if (::stat(output.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const std::optional<std::string> kind = recordingKindOfFile(output.path);
    if (output.recordingKind.empty() && kind) {
      throw OutputRefused(output.path, "is " + *kind + ", a recording; " + output.what +
                                           " would replace it" + hint);
    }
    if (!output.recordingKind.empty() && info.st_size > 0 && kind != output.recordingKind) {
      throw OutputRefused(output.path, (kind ? "is " + *kind : std::string("is no recording")) +
                                           "; " + output.what + " would replace it" + hint);
    }
  }
}

OutputError::OutputError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": cannot write (" + reason + ")"), path_(path), reason_(reason) {}

OutputFile::OutputFile(const std::string& path, Dash dash, Temporary temporary) : path_(path) {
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
    openTemporary(false, 0, temporary);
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
    openTemporary(false, 0, temporary);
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
  openTemporary(true, info.st_mode & 0777, temporary);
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

void OutputFile::openTemporary(bool replacing, unsigned mode, Temporary temporary) {
  const std::filesystem::path target(path_);
  const std::string name = target.filename().string();
  if (name.empty()) fail(EISDIR);
  if (!replacing) mode = newFileMode();
  // A file without a name, given one at commit() through /proc's link to it: a run
  // killed outright leaves nothing. File systems without O_TMPFILE, or no /proc, fall
  // back to the hidden name.
  if (temporary == Temporary::Hidden && ::access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unnamed_ = true;
      if (::fchmod(fd_, mode) != 0 && errno != EPERM && errno != ENOTSUP) fail(errno);
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      fail(errno);
    }
  }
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

void OutputFile::commit() { commitAll({this}); }

void OutputFile::prepareCommit() {
  if (fd_ < 0 || direct_) return;
  if (::fsync(fd_) != 0) fail(errno);
  if (unnamed_) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    SignalsHeld held;
    for (int attempt = 0;; ++attempt) {
      std::string name = temporaryName(path_);
      if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        break;
      }
      if (errno != EEXIST || attempt > 100) fail(errno);
    }
    unnamed_ = false;
    slot_ = rememberTemporary(temporary_.c_str());
    if (slot_ < 0) fail(EMFILE);
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errno);
}

void OutputFile::finishCommit() {
  if (fd_ >= 0 && direct_) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) throw OutputError(path_, reasonOf(errno));
    return;
  }
  if (temporary_.empty()) return;
  {
    SignalsHeld held;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
    forgetTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
  }
}

void OutputFile::syncFolder() {
  // The rename is only lasting once the folder is on disk too.
  const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;  // a folder we may not read: the rename stands, unflushed
  const int synced = ::fsync(folder);
  const int err = errno;
  ::close(folder);
  if (synced != 0 && err != EINVAL) throw OutputError(path_, reasonOf(err));
}

void commitAll(const std::vector<OutputFile*>& files) {
  for (OutputFile* file : files) file->prepareCommit();
  // The old files are kept under a second name until every rename has gone through, so
  // that one that fails can put back those already replaced.
  struct Replaced {
    OutputFile* file;
    std::string kept;  // the old file's second name, empty when there was none
  };
  std::vector<Replaced> done;
  auto undo = [&done] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (it->kept.empty()) {
        ::unlink(it->file->path_.c_str());
      } else {
        ::rename(it->kept.c_str(), it->file->path_.c_str());
      }
    }
  };
  try {
    for (OutputFile* file : files) {
      if (file->direct_ || file->temporary_.empty()) continue;
      std::string kept;
      struct stat info {};
      if (files.size() > 1 && ::lstat(file->path_.c_str(), &info) == 0) {
        kept = temporaryName(file->path_);
        if (::link(file->path_.c_str(), kept.c_str()) != 0) kept.clear();
      }
      try {
        file->finishCommit();
      } catch (...) {
        if (!kept.empty()) ::unlink(kept.c_str());
        throw;
      }
      done.push_back({file, kept});
    }
  } catch (...) {
    undo();
    for (Replaced& r : done)
      if (!r.kept.empty()) ::unlink(r.kept.c_str());
    for (OutputFile* file : files) file->discard();
    throw;
  }
  for (Replaced& r : done)
    if (!r.kept.empty()) ::unlink(r.kept.c_str());
  for (OutputFile* file : files) file->finishCommit();  // the direct ones
  for (Replaced& r : done) r.file->syncFolder();
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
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
