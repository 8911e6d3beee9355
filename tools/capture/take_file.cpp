#include "capture/take_file.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/write_fully.h"

namespace ddv::capture {
namespace {

// Disk space held ahead of the take's end: more than the encoder keeps back (a FLAC
// frame) and its closing header, so that a disk that fills up ends the take with a
// whole file instead of a stream cut in the middle of a frame.
constexpr off_t kReserve = 256 * 1024;

// Copies `text` into a fixed field of bext, cut to fit (the field need not end in a zero).
template <std::size_t N>
void fill(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

void tagWav(SNDFILE* sound, const prep::TakeTags& tags, int rate, int channels) {
  SF_BROADCAST_INFO bext{};
  fill(bext.description, tags.note.empty() ? tags.label : tags.note);
  fill(bext.originator, tags.software);
  // bext's date and time are the date's first 10 and next 8 characters, "hh:mm:ss".
  if (tags.date.size() >= 19) {
    fill(bext.origination_date, tags.date.substr(0, 10));
    fill(bext.origination_time, tags.date.substr(11, 8));
  }
  bext.version = 1;
  const std::string history = prep::codingHistory(tags, rate, channels);
  fill(bext.coding_history, history);
  bext.coding_history_size =
      static_cast<std::uint32_t>(std::min(history.size(), sizeof bext.coding_history));
  sf_command(sound, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
  const std::pair<int, const std::string*> strings[] = {{SF_STR_TITLE, &tags.label},
                                                        {SF_STR_COMMENT, &tags.note},
                                                        {SF_STR_DATE, &tags.date},
                                                        {SF_STR_SOFTWARE, &tags.software}};
  for (const auto& [kind, text] : strings) {
    if (!text->empty()) sf_set_string(sound, kind, text->c_str());
  }
}

}  // namespace

// libFLAC's encoder writing through the take's file descriptor.
struct TakeFile::Flac {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__StreamMetadata* comments = nullptr;
  std::vector<FLAC__int32> wide;  // the samples as the encoder takes them
  int fd = -1;
  int error = 0;  // errno of the first failed write or seek

  ~Flac() {
    if (encoder != nullptr) FLAC__stream_encoder_delete(encoder);
    if (comments != nullptr) FLAC__metadata_object_delete(comments);
  }

  static FLAC__StreamEncoderWriteStatus onWrite(const FLAC__StreamEncoder*, const FLAC__byte* bytes,
                                                std::size_t count, std::uint32_t, std::uint32_t,
                                                void* self) {
    Flac& flac = *static_cast<Flac*>(self);
    if (const int error = writeFully(flac.fd, bytes, count)) {
      if (flac.error == 0) flac.error = error;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  static FLAC__StreamEncoderSeekStatus onSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                              void* self) {
    Flac& flac = *static_cast<Flac*>(self);
    if (::lseek(flac.fd, static_cast<off_t>(offset), SEEK_SET) >= 0)
      return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    if (flac.error == 0) flac.error = errno;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamEncoderTellStatus onTell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                              void* self) {
    const off_t at = ::lseek(static_cast<Flac*>(self)->fd, 0, SEEK_CUR);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }
};

TakeFile::TakeFile(const std::string& path, TakeFormat format, int rate, int channels,
                   const prep::TakeTags& tags)
    : path_(path), channels_(channels), file_(path, Dash::Name, Temporary::Named) {
  if (format == TakeFormat::kFlac) {
    flac_ = std::make_unique<Flac>();
    Flac& flac = *flac_;
    flac.fd = file_.fd();
    if (flac.encoder == nullptr) throw OutputError(path, "not enough memory for the encoder");
    FLAC__stream_encoder_set_channels(flac.encoder, static_cast<std::uint32_t>(channels));
    FLAC__stream_encoder_set_bits_per_sample(flac.encoder, 16);
    FLAC__stream_encoder_set_sample_rate(flac.encoder, static_cast<std::uint32_t>(rate));
    FLAC__stream_encoder_set_compression_level(flac.encoder, 5);
    flac.comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& [name, value] : prep::vorbisComments(tags)) {
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                         value.c_str()))
        FLAC__metadata_object_vorbiscomment_append_comment(flac.comments, entry, false);
    }
    FLAC__StreamMetadata* blocks[] = {flac.comments};
    FLAC__stream_encoder_set_metadata(flac.encoder, blocks, 1);
    if (FLAC__stream_encoder_init_stream(flac.encoder, Flac::onWrite, Flac::onSeek, Flac::onTell,
                                         nullptr, &flac) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      throw OutputError(
          path, flac.error != 0 ? std::strerror(flac.error) : "the FLAC encoder cannot start");
    }
    return;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) {
    throw OutputError(path, sf_strerror(nullptr));
  }
  tagWav(sound_, tags, rate, channels);
  sf_command(sound_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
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
  const std::size_t items = frames * static_cast<std::size_t>(channels_);
  if (flac_) {
    flac_->wide.assign(samples, samples + items);
    if (FLAC__stream_encoder_process_interleaved(flac_->encoder, flac_->wide.data(),
                                                 static_cast<std::uint32_t>(frames))) {
      frames_ += frames;
      return true;
    }
    failure_ = flac_->error != 0 ? std::strerror(flac_->error) : "the FLAC encoder failed";
    return false;
  }
  errno = 0;
  const sf_count_t written = sf_write_short(sound_, samples, static_cast<sf_count_t>(items));
  frames_ += static_cast<std::uint64_t>(written / channels_);
  if (written == static_cast<sf_count_t>(items)) return true;
  failure_ = errno != 0 ? std::strerror(errno) : sf_strerror(sound_);
  return false;
}

void TakeFile::finish() {
  // Closing writes the last block and the final header; then the file takes the
  // target's place, also after a failed write: what was written is the user's take.
  if (flac_) {
    if (!FLAC__stream_encoder_finish(flac_->encoder) && failure_.empty())
      failure_ = flac_->error != 0 ? std::strerror(flac_->error) : "the FLAC encoder failed";
    ::lseek(file_.fd(), 0, SEEK_END);
  } else {
    const int closed = sf_close(sound_);
    sound_ = nullptr;
    if (closed != 0 && failure_.empty()) failure_ = sf_error_number(closed);
  }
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
