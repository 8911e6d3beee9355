#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ddv {

// Why an output file could not be written: what() says "NAME: cannot write (WHY)"; the
// name and the reason are also there apart, for a tool's "program: NAME: WHY".
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// An output that the program will not write, as asked: it is one of the run's inputs, the
// same file as another output, or a file of another kind that only --force replaces.
// The tools end with status 64 on it; what() is the whole line, naming both files.
class OutputRefused : public std::runtime_error {
 public:
  OutputRefused(const std::string& path, const std::string& reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// What the name "-" means: the tools' outputs take it for standard output; the converter
// takes the answer it is given as a plain name.
enum class Dash { Name, StandardOutput };

// Which file a name is, for telling whether two names are one file: the device and inode
// of the file it leads to (through links), or for a name that leads to nothing yet the
// folder's device and inode and the name in it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;           // empty for a file that exists
  bool characterDevice = false;  // /dev/null, a terminal: written by many at once freely

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && newName == other.newName;
  }
};
// The identity of `path` as an output (dash: what "-" means there) or, with
// Dash::StandardOutput for an input, "-" as standard input. Nothing when it cannot be told.
std::optional<FileIdentity> outputIdentity(const std::string& path, Dash dash);
std::optional<FileIdentity> inputIdentity(const std::string& path);

// The kind of recording that bytes at the start of a file show (RIFF/WAVE, RF64, FLAC,
// Ogg, AIFF, MP3), as "a WAV file", "a FLAC file", ...; nothing for other bytes.
std::optional<std::string> recordingKindOf(std::span<const std::uint8_t> head);
// The same for a regular file that exists (through links); nothing for anything else.
std::optional<std::string> recordingKindOfFile(const std::string& path);

// What an output holds: a recording of a kind ("a WAV file", as recordingKindOf names it)
// or, with the kind empty, data (a FIAD file, a report); with the words that name it in a
// refusal ("the FIAD file").
struct PlannedOutput {
  std::string path;
  std::string recordingKind;
  std::string what;
};

// Refuses, with OutputRefused, a run whose outputs would replace one of its inputs or one
// another (compared by identity, never by name), or, unless `force`, a file of another
// kind: data over an existing recording, a recording over an existing file (not empty)
// that is no recording of its own kind (a prepared WAV over the FLAC it came from). Character
// devices (/dev/null, a terminal) are shared freely. `forceOffered`: the refusal names --force (a
// program without it says nothing of it).
void checkOutputs(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& outputs,
                  bool force, Dash dash = Dash::StandardOutput, bool forceOffered = true);

// Every file the programs of the suite write goes through this class, by one set of rules:
//
// - A regular file, new or old, is written to a temporary file beside it, which commit()
//   flushes to disk and renames over the name (then it flushes the folder). Until then an
//   old file stays whole; a file given up (discard(), the destructor, an error, or SIGINT,
//   SIGTERM or SIGHUP ending a program that does not catch them) leaves nothing behind.
//   Where the file system allows it the temporary file has no name until commit()
//   (O_TMPFILE, then linkat), so that even SIGKILL leaves nothing; elsewhere it is a
//   hidden name beside the target (".NAME.XXXXXX"). A recording tool that wants a killed
//   run to leave what it recorded asks for the named temporary file (Temporary::Named).
//   An old file's permissions are kept, without its set-user-id and set-group-id bits; one
//   the user may not write is refused. Every name a folder holds (255 bytes) can be saved.
// - A character device or a FIFO named directly (/dev/null, a FIFO a script made), the
//   name of an open descriptor (/dev/stdout, /dev/fd/N) and, when allowed, "-" are written
//   in place and stay what they are.
// - A block device is never written. A symbolic link is replaced by the new file when it
//   leads to a regular file or nowhere; one that leads to a device or a FIFO is refused,
//   as is a folder or a socket.
//
// Whole files are written with write(); a library that writes by itself (libsndfile's
// sf_open_fd) is given fd(). Errors are thrown as OutputError; a failed write leaves the
// file open, so that what was written can still be committed.
enum class Temporary { Hidden, Named };

class OutputFile {
 public:
  explicit OutputFile(const std::string& path, Dash dash = Dash::Name,
                      Temporary temporary = Temporary::Hidden);
  ~OutputFile();  // discards what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Written in place (a device, a FIFO, standard output): no rename, maybe no seeking.
  bool direct() const { return direct_; }

  void write(std::span<const std::uint8_t> bytes);
  // Makes the file what the name holds. After a failure the name still holds the old file.
  void commit();
  // Gives the file up: a temporary file is removed, a direct output just closed.
  void discard();

 private:
  friend void commitAll(const std::vector<OutputFile*>& files);
  void openDirect(int fd);
  void openTemporary(bool replacing, unsigned mode, Temporary temporary);
  // commit() in two steps: the file flushed, closed and given its temporary name; then
  // renamed over the target.
  void prepareCommit();
  void finishCommit();
  void syncFolder();
  [[noreturn]] void fail(int err);  // gives the file up, then throws

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, no name until prepareCommit()
  int slot_ = -1;         // the temporary file's slot among the names removed on a signal
};

// Commits every file given, all or none: each is flushed and closed first, then they are
// renamed over their targets one after another; a rename that fails puts the targets
// already replaced back as they were. Direct outputs (written in place) are closed last.
// Throws OutputError; the names then hold what they held before.
void commitAll(const std::vector<OutputFile*>& files);
inline void commitAll(std::initializer_list<OutputFile*> files) {
  commitAll(std::vector<OutputFile*>(files));
}

// A whole file at once, by the rules above.
void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes,
                     Dash dash = Dash::Name);

}  // namespace ddv
