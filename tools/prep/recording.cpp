#include "prep/recording.h"

#include <filesystem>
#include <system_error>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

std::string formatName(int format) {
  auto name = [](int code) -> std::string {
    SF_FORMAT_INFO info{};
    info.format = code;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
      return "?";
    }
    return info.name;
  };
  return name(format & SF_FORMAT_TYPEMASK) + ", " + name(format & SF_FORMAT_SUBMASK);
}

}  // namespace

RecordingReader::RecordingReader(const std::string& path) : path_(path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw PrepError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw PrepError(path + ": is a folder");
  if (std::filesystem::file_size(path, error) == 0 && !error) {
    throw PrepError(path + ": the file is empty");
  }
  SF_INFO info{};
  file_.reset(sf_open(path.c_str(), SFM_READ, &info));
  if (!file_) {
    throw PrepError(path + ": not a recording that can be read (" + sf_strerror(nullptr) + ")");
  }
  if (info.frames <= 0 || info.channels <= 0) throw PrepError(path + ": holds no samples");
  format_ = formatName(info.format);
  rate_ = info.samplerate;
  channels_ = static_cast<std::size_t>(info.channels);
  frames_ = static_cast<std::size_t>(info.frames);
  // Plain samples (in any container, FLAC too) are found again exactly where they lie;
  // a codec's decoder may start a little off after a seek, so those are read in turn.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  const bool plain =
      subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16 ||
      subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_FLOAT ||
      subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  exactSeek_ = info.seekable != 0 && plain && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG;
}

std::size_t RecordingReader::read(std::vector<float>& frames, std::size_t count) {
  frames.resize(count * channels_);
  const sf_count_t got = sf_readf_float(file_.get(), frames.data(), static_cast<sf_count_t>(count));
  if (got < 0 || sf_error(file_.get()) != SF_ERR_NO_ERROR) {
    throw PrepError(path_ + ": read error (" + sf_strerror(file_.get()) + ")");
  }
  frames.resize(static_cast<std::size_t>(got) * channels_);
  return static_cast<std::size_t>(got);
}

void RecordingReader::rewind() {
  if (sf_seek(file_.get(), 0, SEEK_SET) != 0) {
    throw PrepError(path_ + ": cannot read it a second time (" + sf_strerror(file_.get()) + ")");
  }
}

bool RecordingReader::seek(std::size_t frame) {
  if (frame >= frames_) return false;
  return sf_seek(file_.get(), static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
}

Recording readRecording(const std::string& path, Progress& progress) {
  RecordingReader reader(path);
  Recording rec;
  rec.format = reader.format();
  rec.rate = reader.rate();
  rec.channels.assign(reader.channels(), {});
  progress.setLength(reader.seconds());
  progress.stage("reading");
  std::vector<float> block;
  while (const std::size_t got = reader.read(block, 1 << 16)) {
    for (std::size_t f = 0; f < got; ++f) {
      for (std::size_t c = 0; c < rec.channels.size(); ++c)
        rec.channels[c].push_back(block[f * rec.channels.size() + c]);
    }
    progress.update(double(rec.frames()) / double(reader.frames()));
  }
  if (rec.frames() == 0) throw PrepError(path + ": holds no samples");
  return rec;
}

}  // namespace ddv::prep
