#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/sha256.h"
#include "platform/signals.h"
#include "platform/write_fully.h"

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
  for (const PlannedOutput& output : outputs) {
    if ((dash == Dash::StandardOutput && output.path == "-") || descriptorNamed(output.path) >= 0)
      continue;
    const std::filesystem::path name(output.path);
    finishInterruptedCommits(name.has_filename() ? folderOf(name) : name.parent_path().string());
  }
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
    if (!output.recordingKind.empty() && info.st_size > 0 && output.otherFormat) {
      if (const std::optional<std::string> other = output.otherFormat(output.path)) {
        throw OutputRefused(output.path,
                            "is " + *other + "; " + output.what + " would replace it" + hint);
      }
    }
  }
}

OutputError::OutputError(const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": cannot write (" + reason + ")"), path_(path), reason_(reason) {}

OutputFile::OutputFile(const std::string& path, Dash dash, Temporary temporary) : path_(path) {
  open(dash, temporary, nullptr);
}

OutputFile::OutputFile(const std::string& path, Dash dash, OutputSet& set)
    : path_(path), set_(&set) {
  open(dash, Temporary::Hidden, &set);
}

void OutputFile::open(Dash dash, Temporary temporary, OutputSet* set) {
  const std::string& path = path_;
  // A new file for the name, written in the set's staging folder or beside the name.
  auto temporaryFile = [&](bool replacing, unsigned mode) {
    if (set != nullptr) {
      set->stage(*this, replacing ? mode : newFileMode());
    } else {
      openTemporary(replacing, mode, temporary);
    }
  };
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
    temporaryFile(false, 0);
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
    temporaryFile(false, 0);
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
  temporaryFile(true, info.st_mode & 0777);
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

void OutputFile::commit() {
  if (set_ != nullptr) throw std::logic_error("a file of an output set is committed by the set");
  prepareCommit();
  const bool renamed = !direct_;
  finishCommit();
  if (renamed) syncFolder();
}

void OutputFile::finish() {
  if (!direct_) prepareCommit();
}

void OutputFile::prepareCommit() {
  if (fd_ < 0 || direct_) return;
  if (::fsync(fd_) != 0) fail(errno);
  if (unnamed_ && set_ != nullptr) {
    // Named in the set's staging folder, which the set removes on any ending.
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    const std::string name = set_->stagedName(*this);
    if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      fail(errno);
    temporary_ = name;
    unnamed_ = false;
  } else if (unnamed_) {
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

// ---- A set of outputs, committed together ----

namespace {

constexpr const char* kStagingPrefix = ".deduvidiro-";
constexpr const char* kOwnerName = "owner";
constexpr const char* kJournalName = "journal";
constexpr const char* kOwnerHeading = "deduvidiro staging folder";
constexpr const char* kJournalHeading = "deduvidiro journal";
constexpr const char* kJournalEnd = "end";

// A journal's fields are separated by tabs, so a name's tabs, line ends and backslashes
// are written as \t, \n and \\.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// A small file's bytes; nothing when it cannot be read (or is no regular file).
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (16 << 20)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void writeAll(int fd, const std::string& text) {
  if (const int error = writeFully(fd, text.data(), text.size()))
    throw std::system_error(error, std::generic_category());
}

void syncFolderNamed(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// `path` relative to the folder `base`, through the real places of their folders (a link
// at the name itself is not followed: it is what a new file replaces).
std::string relativeTo(const std::filesystem::path& path, const std::filesystem::path& base) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
  if (error) folder = absolute.parent_path();
  std::filesystem::path from = std::filesystem::weakly_canonical(base, error);
  if (error) from = base;
  return (folder.lexically_relative(from) / absolute.filename()).lexically_normal().string();
}

// A name within a folder that stays within it: no absolute name, no "..".
bool withinFolder(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& part : std::filesystem::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

// Removes a staging folder: its files, then the folder.
void removeStagingFolder(const std::string& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    ::unlink(entry.path().c_str());
  }
  ::rmdir(path.c_str());
}

// Locks a staging folder's owner file; -1 when another process holds it (its run goes on)
// or it cannot be opened.
int lockOwner(const std::string& staging) {
  const int fd = ::open((staging + "/" + kOwnerName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lines of an owner file: which staging folder holds the journal, and (in that one)
// the others.
struct OwnerFile {
  std::string primary;                 // relative to the staging folder, "." for itself
  std::vector<std::string> secondary;  // relative to the primary's folder
};

std::optional<OwnerFile> ownerOf(const std::string& staging) {
  const std::optional<std::string> text = readSmallFile(staging + "/" + kOwnerName);
  if (!text) return std::nullopt;
  const std::vector<std::string> lines = linesOf(*text);
  if (lines.empty() || lines[0] != kOwnerHeading) return std::nullopt;
  OwnerFile owner;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = fieldsOf(lines[i]);
    if (fields.size() == 2 && fields[0] == "primary") owner.primary = fields[1];
    if (fields.size() == 2 && fields[0] == "staging") owner.secondary.push_back(fields[1]);
  }
  if (owner.primary.empty()) return std::nullopt;
  return owner;
}

// A killed run's commit, from the staging folder that holds its journal: a complete
// journal is carried out to its end (every new file in its place, the earlier set's files
// removed); then every staging folder of that run is removed. Without a complete journal
// the run was killed before its commit: its staging folders go and nothing else changes.
void finishCommitOf(const std::string& primary) {
  const std::filesystem::path home = std::filesystem::path(primary).parent_path();
  const std::optional<OwnerFile> owner = ownerOf(primary);
  const std::optional<std::string> journal = readSmallFile(primary + "/" + kJournalName);
  std::vector<std::string> lines;
  if (journal) lines = linesOf(*journal);
  if (lines.size() >= 2 && lines.front() == kJournalHeading && lines.back() == kJournalEnd) {
    std::vector<std::string> folders;
    for (const std::string& line : lines) {
      const std::vector<std::string> fields = fieldsOf(line);
      if (fields.size() == 4 && fields[0] == "new") {
        const std::string staged = (home / fields[2]).string();
        const std::string target = (home / fields[3]).string();
        struct stat info {};
        if (::lstat(staged.c_str(), &info) == 0 && std::to_string(info.st_ino) == fields[1]) {
          ::rename(staged.c_str(), target.c_str());
        }
        folders.push_back(folderOf(std::filesystem::path(target)));
      } else if (fields.size() == 3 && fields[0] == "remove") {
        const std::string target = (home / fields[2]).string();
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
          try {
            if (sha256OfFile(target) == fields[1]) ::unlink(target.c_str());
          } catch (const std::exception&) {
            // Unreadable: not known to be the earlier set's file, so it stays.
          }
        }
      }
    }
    for (const std::string& folder : folders) syncFolderNamed(folder);
  }
  if (owner) {
    for (const std::string& other : owner->secondary) {
      const std::string path = (home / other).lexically_normal().string();
      const int lock = lockOwner(path);
      if (lock < 0) continue;
      removeStagingFolder(path);
      ::close(lock);
    }
  }
  removeStagingFolder(primary);
}

// What runs killed before the end of their commits left in `folder`: each of their
// staging folders (known by its name and its owner file, and unlocked: no run holds it) is
// dealt with from the journal of its run.
void finishCommitsIn(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kStagingPrefix, 0) != 0) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      found.push_back(entry.path().string());
  }
  for (const std::string& staging : found) {
    const int lock = lockOwner(staging);
    if (lock < 0) {
      // No owner file: killed as it was made (an empty folder); or a run still at work.
      struct stat owner {};
      if (::lstat((staging + "/" + kOwnerName).c_str(), &owner) != 0 && errno == ENOENT)
        ::rmdir(staging.c_str());
      continue;
    }
    const std::optional<OwnerFile> owner = ownerOf(staging);
    if (!owner) {
      ::close(lock);
      continue;  // not one of ours
    }
    if (owner->primary == ".") {
      finishCommitOf(staging);
    } else {
      const std::string primary =
          (std::filesystem::path(staging) / owner->primary).lexically_normal();
      const int primaryLock = lockOwner(primary);
      if (primaryLock >= 0) {
        finishCommitOf(primary);
        ::close(primaryLock);
        removeStagingFolder(staging);  // held here, so passed over there
      } else if (!std::filesystem::exists(primary, error)) {
        removeStagingFolder(staging);
      }
    }
    ::close(lock);
  }
}

// The manifest's way of writing a name (sha256sum's): a name with a backslash or a line
// end has them as \\ and \n, and its line starts with a backslash.
std::string manifestLine(const std::string& sha256, const std::string& name) {
  if (name.find_first_of("\\\n") == std::string::npos) return sha256 + "  " + name + "\n";
  std::string out;
  for (const char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return "\\" + sha256 + "  " + out + "\n";
}

// The names and SHA-256s a manifest holds; lines that are no such line are passed over.
std::vector<std::pair<std::string, std::string>> manifestEntries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::string line : linesOf(text)) {
    const bool escapedName = !line.empty() && line.front() == '\\';
    if (escapedName) line.erase(0, 1);
    if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) continue;
    const std::string sha256 = line.substr(0, 64);
    if (sha256.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    std::string name;
    for (std::size_t i = 66; i < line.size(); ++i) {
      if (escapedName && line[i] == '\\' && i + 1 < line.size()) {
        name += line[++i] == 'n' ? '\n' : line[i];
      } else {
        name += line[i];
      }
    }
    entries.emplace_back(name, sha256);
  }
  return entries;
}

}  // namespace

void finishInterruptedCommits(const std::string& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error))
    finishCommitsIn(std::filesystem::absolute(folder));
}

struct OutputSet::Staging {
  std::filesystem::path folder;  // the targets' folder, absolute
  std::string path;              // the staging folder in it
  int owner = -1;                // the owner file, locked while the set lives
  int slot = -1;                 // among the names removed on a signal
};

OutputSet::OutputSet() = default;

OutputSet::OutputSet(const std::string& folder, const std::string& program)
    : folder_(std::filesystem::absolute(folder).lexically_normal().string()), program_(program) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  makeFolder(folder);
  // What a killed run left is dealt with before this set's contents are told.
  finishCommitsIn(folder_);
}

OutputSet::~OutputSet() {
  if (!committed_) discard();
}

void OutputSet::makeFolder(const std::string& folder) {
  std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = path; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) == 0) break;
    if (errno != ENOENT)
      throw OutputError(folder, "cannot make the folder (" + reasonOf(errno) + ")");
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    SignalsHeld held;
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
      throw OutputError(folder, "cannot make the folder (" + reasonOf(errno) + ")");
    madeFolders_.push_back(it->string());
    madeSlots_.push_back(rememberTemporary(it->c_str(), Remembered::MadeFolder));
  }
}

OutputSet::Staging& OutputSet::stagingFor(const std::string& folderName) {
  const std::filesystem::path folder = std::filesystem::absolute(folderName).lexically_normal();
  for (const auto& staging : stagings_) {
    if (staging->folder == folder) return *staging;
  }
  finishCommitsIn(folder);
  auto staging = std::make_unique<Staging>();
  staging->folder = folder;
  std::string pattern = (folder / (std::string(kStagingPrefix) + "XXXXXX")).string();
  {
    SignalsHeld held;
    if (::mkdtemp(pattern.data()) == nullptr) throw OutputError(folderName, reasonOf(errno));
    staging->path = pattern;
    staging->slot = rememberTemporary(pattern.c_str(), Remembered::Folder);
  }
  auto giveUp = [&staging](int err) {
    if (staging->owner >= 0) ::close(staging->owner);
    removeStagingFolder(staging->path);
    forgetTemporary(staging->slot);
    return OutputError(staging->folder.string(), reasonOf(err));
  };
  if (staging->slot < 0) throw giveUp(ENOMEM);
  staging->owner = ::open((staging->path + "/" + kOwnerName).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (staging->owner < 0 || ::flock(staging->owner, LOCK_EX) != 0) throw giveUp(errno);
  try {
    const std::string primary =
        stagings_.empty() ? std::string(".") : relativeTo(stagings_.front()->path, staging->path);
    writeAll(staging->owner, std::string(kOwnerHeading) + "\nprimary\t" + escaped(primary) + "\n");
    if (!stagings_.empty()) {
      // The primary names it, so that the journal's end removes it too.
      const std::filesystem::path home =
          std::filesystem::path(stagings_.front()->path).parent_path();
      writeAll(stagings_.front()->owner,
               "staging\t" + escaped(relativeTo(staging->path, home)) + "\n");
    }
  } catch (const std::system_error& e) {
    throw giveUp(e.code().value());
  }
  stagings_.push_back(std::move(staging));
  return *stagings_.back();
}

void OutputSet::stage(OutputFile& file, unsigned mode) {
  const std::string folder = folderOf(std::filesystem::path(file.path_));
  // Without a name while it is written, where the file system allows it, so that even
  // SIGKILL then leaves nothing; named in the staging folder once it is finished.
  if (::access("/proc/self/fd", X_OK) == 0) {
    file.fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file.fd_ >= 0) {
      file.unnamed_ = true;
      if (::fchmod(file.fd_, mode) != 0 && errno != EPERM && errno != ENOTSUP) file.fail(errno);
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) file.fail(errno);
  }
  const std::string name = stagedName(file);
  file.fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file.fd_ < 0) file.fail(errno);
  file.temporary_ = name;
  if (::fchmod(file.fd_, mode) != 0 && errno != EPERM && errno != ENOTSUP) file.fail(errno);
}

std::string OutputSet::stagedName(const OutputFile& file) {
  Staging& staging = stagingFor(folderOf(std::filesystem::path(file.path_)));
  return staging.path + "/" + std::to_string(staged_++);
}

OutputFile& OutputSet::add(const std::string& path, Dash dash) {
  files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(path, dash, *this)));
  return *files_.back();
}

std::string OutputSet::manifestPath() const {
  return folder_.empty() ? std::string() : folder_ + "/" + kManifestName;
}

FolderContents OutputSet::folderContents() const {
  FolderContents contents;
  if (folder_.empty()) return contents;
  const std::filesystem::path folder(folder_);
  // This set's names in the folder, and the folders that lead to them.
  std::vector<std::string> ours{kManifestName};
  for (const auto& file : files_) {
    if (file->direct_) continue;
    const std::string name = relativeTo(file->path_, folder);
    if (!withinFolder(name)) continue;
    ours.push_back(name);
    ours.push_back(std::filesystem::path(name).begin()->string());
  }
  auto isOurs = [&ours](const std::string& name) {
    return std::find(ours.begin(), ours.end(), name) != ours.end();
  };
  if (const std::optional<std::string> manifest = readSmallFile(manifestPath())) {
    for (const auto& [name, sha256] : manifestEntries(*manifest)) {
      if (!withinFolder(name) || isOurs(name)) continue;
      const std::string path = (folder / name).string();
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      try {
        if (sha256OfFile(path) == sha256) contents.removed.push_back(name);
      } catch (const std::exception&) {
        // Unreadable: not known to be the earlier set's file, so it stays.
      }
    }
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kStagingPrefix, 0) == 0 || isOurs(name)) continue;
    if (std::find(contents.removed.begin(), contents.removed.end(), name) != contents.removed.end())
      continue;
    contents.left.push_back(name);
  }
  std::sort(contents.removed.begin(), contents.removed.end());
  std::sort(contents.left.begin(), contents.left.end());
  return contents;
}

void OutputSet::writeManifest() {
  const std::filesystem::path folder(folder_);
  std::string text = "# The files " + program_ +
                     " wrote into this folder, one run's set; a later run into the folder "
                     "replaces the set whole. Check them with: sha256sum -c " +
                     kManifestName + "\n";
  for (const auto& file : files_) {
    if (file->direct_) continue;
    const std::string name = relativeTo(file->path_, folder);
    if (!withinFolder(name)) continue;
    file->finish();
    try {
      text += manifestLine(sha256OfFile(file->temporary_), name);
    } catch (const std::exception&) {
      throw OutputError(file->path_, "cannot be read back for the manifest");
    }
  }
  OutputFile& manifest = add(manifestPath());
  manifest.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void OutputSet::commit() {
  try {
    const FolderContents contents = folderContents();
    if (!folder_.empty()) writeManifest();
    for (const auto& file : files_) file->finish();
    std::string journal;
    if (!stagings_.empty()) {
      for (const auto& staging : stagings_) syncFolderNamed(staging->path);
      // The journal: once it is on disk, the commit is carried out to its end, here or by
      // the next run into its folder.
      const std::filesystem::path home =
          std::filesystem::path(stagings_.front()->path).parent_path();
      std::string text = std::string(kJournalHeading) + "\n";
      for (const auto& file : files_) {
        if (file->direct_) continue;
        struct stat info {};
        if (::lstat(file->temporary_.c_str(), &info) != 0) file->fail(errno);
        text += "new\t" + std::to_string(info.st_ino) + "\t" +
                escaped(relativeTo(file->temporary_, home)) + "\t" +
                escaped(relativeTo(file->path_, home)) + "\n";
      }
      for (const std::string& name : contents.removed) {
        const std::string path = (std::filesystem::path(folder_) / name).string();
        text += "remove\t" + sha256OfFile(path) + "\t" + escaped(relativeTo(path, home)) + "\n";
      }
      text += std::string(kJournalEnd) + "\n";
      journal = stagings_.front()->path + "/" + kJournalName;
      const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) throw OutputError(stagings_.front()->folder.string(), reasonOf(errno));
      try {
        writeAll(fd, text);
        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
      } catch (const std::system_error& e) {
        ::close(fd);
        ::unlink(journal.c_str());
        throw OutputError(stagings_.front()->folder.string(), reasonOf(e.code().value()));
      }
      ::close(fd);
      syncFolderNamed(stagings_.front()->path);
    }
    renameAll(contents, journal);
  } catch (...) {
    discard();
    throw;
  }
  committed_ = true;
  for (const int slot : madeSlots_) forgetTemporary(slot);
  madeSlots_.clear();
  madeFolders_.clear();
  // The direct outputs last: they are written in place, and their readers see them end.
  std::optional<OutputError> closing;
  for (const auto& file : files_) {
    if (!file->direct_) continue;
    try {
      file->finishCommit();
    } catch (const OutputError& e) {
      if (!closing) closing = e;
    }
  }
  files_.clear();
  if (closing) throw *closing;
}

void OutputSet::renameAll(const FolderContents& contents, const std::string& journal) {
  if (journal.empty()) return;
  // Every step, so that a failure can put the old files back: a new file where there was
  // none, a new file in an old one's place (the old one where the new one was staged, or
  // kept beside it), an earlier set's file set aside.
  struct Step {
    std::string target;
    std::string old;  // where the old file is now; empty when there was none
  };
  std::vector<Step> done;
  std::vector<std::string> folders;
  SignalsDeferred deferred;
  bool exchange = true;
  auto undo = [&done] {
    bool whole = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const int back = it->old.empty() ? ::unlink(it->target.c_str())
                                       : ::rename(it->old.c_str(), it->target.c_str());
      whole = whole && back == 0;
    }
    return whole;
  };
  try {
    for (const auto& file : files_) {
      if (file->direct_) continue;
      const std::string& staged = file->temporary_;
      const std::string& target = file->path_;
      struct stat info {};
      if (::lstat(target.c_str(), &info) != 0) {
        if (::rename(staged.c_str(), target.c_str()) != 0)
          throw OutputError(target, reasonOf(errno));
        done.push_back({target, ""});
      } else if (S_ISDIR(info.st_mode)) {
        // Made since the file was opened: an exchange would put the file in its place.
        throw OutputError(target, "it is a folder");
      } else if (exchange && ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                                         RENAME_EXCHANGE) == 0) {
        done.push_back({target, staged});
      } else {
        if (exchange && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
          throw OutputError(target, reasonOf(errno));
        // No exchange here: the old file is kept under a second name (a hard link, or
        // where file systems have none, by a rename), then the new one takes its place.
        exchange = false;
        const std::string kept = staged + ".old";
        const bool linked = ::link(target.c_str(), kept.c_str()) == 0;
        if (!linked && ::rename(target.c_str(), kept.c_str()) != 0)
          throw OutputError(target, reasonOf(errno));
        if (::rename(staged.c_str(), target.c_str()) != 0) {
          const int err = errno;
          if (linked) {
            ::unlink(kept.c_str());
          } else {
            ::rename(kept.c_str(), target.c_str());
          }
          throw OutputError(target, reasonOf(err));
        }
        done.push_back({target, kept});
      }
      folders.push_back(folderOf(std::filesystem::path(target)));
    }
    int set_aside = 0;
    for (const std::string& name : contents.removed) {
      const std::string path = (std::filesystem::path(folder_) / name).string();
      const std::string aside = stagings_.front()->path + "/removed" + std::to_string(set_aside++);
      if (::rename(path.c_str(), aside.c_str()) == 0) {
        done.push_back({path, aside});
      } else if (errno != EXDEV || ::unlink(path.c_str()) != 0) {
        throw OutputError(path, reasonOf(errno));
      }
      // An earlier set's folder (within this one) that held only its files goes with them.
      for (std::filesystem::path up = std::filesystem::path(path).parent_path();
           up.string().size() > folder_.size() && ::rmdir(up.c_str()) == 0; up = up.parent_path()) {
      }
    }
  } catch (...) {
    if (undo()) {
      ::unlink(journal.c_str());
    } else {
      // Not every old file could be put back: the journal stays, and the next run into
      // the folder carries the commit out to its end instead.
      for (auto& staging : stagings_) {
        forgetTemporary(staging->slot);
        staging->slot = -1;
        ::close(staging->owner);
        staging->owner = -1;
        staging->path.clear();
      }
      for (const auto& file : files_) file->temporary_.clear();
    }
    throw;
  }
  ::unlink(journal.c_str());
  for (auto& file : files_) {
    file->temporary_.clear();
    forgetTemporary(file->slot_);
    file->slot_ = -1;
  }
  // What is left in the staging folders is the old files: they go, the one with the
  // journal's name last.
  for (auto it = stagings_.rbegin(); it != stagings_.rend(); ++it) {
    removeStagingFolder((*it)->path);
    forgetTemporary((*it)->slot);
    (*it)->slot = -1;
    ::close((*it)->owner);
    (*it)->owner = -1;
    (*it)->path.clear();
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) syncFolderNamed(folder);
}

void OutputSet::discard() {
  for (const auto& file : files_) file->discard();
  files_.clear();
  for (auto it = stagings_.rbegin(); it != stagings_.rend(); ++it) {
    if (!(*it)->path.empty()) removeStagingFolder((*it)->path);
    forgetTemporary((*it)->slot);
    if ((*it)->owner >= 0) ::close((*it)->owner);
  }
  stagings_.clear();
  // The folders the set made, when nothing else came into them.
  for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
  for (const int slot : madeSlots_) forgetTemporary(slot);
  madeFolders_.clear();
  madeSlots_.clear();
}

void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, Dash dash) {
  OutputFile out(path, dash);
  out.write(bytes);
  out.commit();
}

}  // namespace ddv
