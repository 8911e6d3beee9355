#include "capture/take_file.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace ddv::capture {

TakeFile::TakeFile(const std::string& path, TakeFormat format, int rate, int channels)
    : path_(path), channels_(channels), file_(path) {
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

bool TakeFile::write(const std::int16_t* samples, std::size_t frames) {
  if (!failure_.empty()) return false;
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
  file_.commit();
}

}  // namespace ddv::capture
