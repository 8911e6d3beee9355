#pragma once

#include <cstdint>
#include <string>

namespace ddv {

// A file written so that nothing is ever lost: the bytes go to a temporary file in the
// same folder, which is flushed to disk and renamed over the target only by commit().
// Until then an existing file of that name stays as it was; a file that is abandoned
// (an error, an interrupt, the destructor) leaves nothing behind. A name that exists and
// is no regular file (a device such as /dev/null) is written directly; a folder is an
// error. Every failure is the error stop, naming the file and the reason.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void create(const std::string& path);
  void write(const std::uint8_t* data, std::size_t length);
  void commit();
  void abandon();

 private:
  [[noreturn]] void fail(const std::string& action, int err);

  int fd_ = -1;
  std::string path_;
  std::string tempPath_;  // empty when writing directly
};

}  // namespace ddv
