#include "prep/wav_output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

// The temporary file being written, for the interrupt handler to remove.
char gTemporary[4096];
volatile std::sig_atomic_t gWriting = 0;

extern "C" void removeTemporaryAndStop(int signal) {
  if (gWriting) unlink(gTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Removes the temporary file on every way out of the write, and restores the handlers.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    const std::filesystem::path path(target);
    std::string hidden(".");
    hidden.append(path.filename().string()).append(".XXXXXX");
    const std::string pattern = (path.parent_path() / hidden).string();
    if (pattern.size() >= sizeof gTemporary) throw PrepError(target + ": the name is too long");
    std::memcpy(gTemporary, pattern.c_str(), pattern.size() + 1);
    previousInt_ = std::signal(SIGINT, removeTemporaryAndStop);
    previousTerm_ = std::signal(SIGTERM, removeTemporaryAndStop);
    fd_ = mkstemp(gTemporary);
    if (fd_ < 0) {
      const int err = errno;
      restoreHandlers();
      throw PrepError(target + ": cannot write there (" + std::strerror(err) + ")");
    }
    gWriting = 1;
    // mkstemp makes the file private; an output file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (gWriting) unlink(gTemporary);
    gWriting = 0;
    restoreHandlers();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  // Closes the file and puts it in place of `target`.
  void commit(const std::string& target) {
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 || std::rename(gTemporary, target.c_str()) != 0) {
      throw PrepError(target + ": cannot write there (" + std::strerror(errno) + ")");
    }
    gWriting = 0;
  }

 private:
  void restoreHandlers() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }
  int fd_ = -1;
  void (*previousInt_)(int) = SIG_DFL;
  void (*previousTerm_)(int) = SIG_DFL;
};

}  // namespace

std::vector<std::uint8_t> quantise(const std::vector<float>& swing, std::size_t& clipped) {
  clipped = 0;
  std::vector<std::uint8_t> bytes(swing.size());
  for (std::size_t i = 0; i < swing.size(); ++i) {
    double value = std::round(128.0 + swing[i]);
    if (value < 0 || value > 255) {
      ++clipped;
      value = value < 0 ? 0 : 255;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

void checkWritable(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw PrepError(path + ": is a folder");
  TemporaryFile probe(path);
}

void writeWavAtomically(const std::string& path, const std::vector<std::uint8_t>& samples) {
  TemporaryFile temporary(path);
  SF_INFO info{};
  info.samplerate = kOutputRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* file = sf_open_fd(temporary.fd(), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    throw PrepError(path + ": cannot write a WAV file (" + sf_strerror(nullptr) + ")");
  }
  // libsndfile stores a 16-bit value v as the unsigned byte v / 256 + 128, exactly.
  std::vector<short> values(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    values[i] = static_cast<short>((samples[i] - 128) * 256);
  }
  const auto count = static_cast<sf_count_t>(values.size());
  const bool written = sf_writef_short(file, values.data(), count) == count;
  const std::string error = sf_strerror(file);
  const bool closed = sf_close(file) == 0;
  if (!written || !closed) throw PrepError(path + ": writing failed (" + error + ")");
  if (fsync(temporary.fd()) != 0) {
    throw PrepError(path + ": writing failed (" + std::strerror(errno) + ")");
  }
  temporary.commit(path);
}

}  // namespace ddv::prep
