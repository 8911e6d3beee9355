#include "capture/take_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ddv::capture {
namespace {

// Disk space held ahead of the take's end: more than the encoder keeps back (a FLAC
// frame) and its closing header, so that a disk that fills up ends the take with a
// whole file instead of a stream cut in the middle of a frame.
constexpr off_t kReserve = 256 * 1024;

}  // namespace

TakeFile::TakeFile(const std::string& path, TakeFormat format, int rate, int channels)
    : path_(path), channels_(channels), file_(path, Dash::Name, Temporary::Named) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = (format == TakeFormat::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) {
    throw OutputError(path, sf_strerror(nullptr));
  }
  if (format == TakeFormat::kWav) sf_command(sound_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
}

TakeFile::~TakeFile() {
  if (sound_ != nullptr) sf_close(sound_);
}

bool TakeFile::reserveAhead() {
  if (!reserving_) return true;
  struct stat info {};
  if (::fstat(file_.fd(), &info) != 0) return true;
  if (info.st_size + kReserve / 2 <= reserved_) return true;
  if (::fallocate(file_.fd(), FALLOC_FL_KEEP_SIZE, info.st_size, kReserve) == 0) {
    reserved_ = info.st_size + kReserve;
    return true;
  }
  if (errno == ENOSPC) return false;
  reserving_ = false;  // a file system without it: written until the disk says no
  return true;
}

bool TakeFile::write(const std::int16_t* samples, std::size_t frames) {
  if (!failure_.empty()) return false;
  if (!reserveAhead()) {
    failure_ = std::strerror(ENOSPC);
    return false;
  }
  const auto items = static_cast<sf_count_t>(frames * static_cast<std::size_t>(channels_));
  errno = 0;
  const sf_count_t written = sf_write_short(sound_, samples, items);
  frames_ += static_cast<std::uint64_t>(written / channels_);
  if (written == items) return true;
  failure_ = errno != 0 ? std::strerror(errno) : sf_strerror(sound_);
  return false;
}

void TakeFile::finish() {
  // Closing writes the last block and the final header; then the file takes the
  // target's place, also after a failed write: what was written is the user's take.
  const int closed = sf_close(sound_);
  sound_ = nullptr;
  if (closed != 0 && failure_.empty()) failure_ = sf_error_number(closed);
  // The space held past the end goes back to the disk.
  struct stat info {};
  if (reserved_ > 0 && ::fstat(file_.fd(), &info) == 0) {
    if (::ftruncate(file_.fd(), info.st_size) != 0 && failure_.empty()) {
      failure_ = std::strerror(errno);
    }
  }
  file_.commit();
}

}  // namespace ddv::capture
