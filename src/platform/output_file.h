#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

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

// What the name "-" means: the tools' outputs take it for standard output; the converter
// takes the answer it is given as a plain name.
enum class Dash { Name, StandardOutput };

// Every file the programs of the suite write goes through this class, by one set of rules:
//
// - A regular file, new or old, is written to a temporary file beside it, which commit()
//   flushes to disk and renames over the name (then it flushes the folder). Until then an
//   old file stays whole; a file given up (discard(), the destructor, an error, or SIGINT,
//   SIGTERM or SIGHUP ending a program that does not catch them) leaves nothing behind.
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
class OutputFile {
 public:
  explicit OutputFile(const std::string& path, Dash dash = Dash::Name);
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
  void openDirect(int fd);
  void openTemporary(bool replacing, unsigned mode);
  [[noreturn]] void fail(int err);  // gives the file up, then throws

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;
  int slot_ = -1;  // the temporary file's slot among the names removed on a signal
};

// A whole file at once, by the rules above.
void writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes,
                     Dash dash = Dash::Name);

}  // namespace ddv
