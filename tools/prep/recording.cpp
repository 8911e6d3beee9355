/*
 * Opens a sample file through libsndfile, or a CSW pulse image through PulseImageReader, and gives
 * either out as interleaved floats. The constructor decides which of file_ and pulses_ is set, so
 * read, rewind and seek branch on pulses_ before they touch file_, which stays null for a pulse
 * image. They share at_, the position, while frames_ and damage_ carry a shortened end from the
 * pass that met the damage into later ones. readRecording runs one reader to its end and splits
 * the channels.
 */
#include "prep/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

// The container and the sample format are masked out of the one libsndfile code and looked up
// separately, so a code the library does not know turns only its own half into "?".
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

std::string Damage::described() const {
  char where[32];
  std::snprintf(where, sizeof where, "%.2f", seconds);
  return std::string("cannot be read past ") + where + " s (" + words + ")";
}

RecordingReader::RecordingReader(const std::string& path, bool keepBeforeDamage)
    : path_(path), keepBeforeDamage_(keepBeforeDamage) {
  // These checks come before any opening, so that a missing path, a folder and an empty file are
  // each named as such and not in the decoder's words. The error_code overloads keep the
  // filesystem calls from throwing errors of their own.
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw PrepError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw PrepError(path + ": is a folder");
  if (std::filesystem::file_size(path, error) == 0 && !error) {
    throw PrepError(path + ": the file is empty");
  }
  if (isPulseImage(path)) {
    pulses_ = std::make_unique<PulseImageReader>(path);
    format_ = std::string("CSW 2 pulse image, ") + (pulses_->compressed() ? "Z-RLE" : "RLE");
    rate_ = pulses_->rate();
    channels_ = 1;
    frames_ = static_cast<std::size_t>(pulses_->samples());
    exactSeek_ = true;
    return;
  }
  SF_INFO info{};
  file_.reset(sf_open(path.c_str(), SFM_READ, &info));
  if (!file_) {
    throw PrepError(path + ": not a recording that can be read (" + sf_strerror(nullptr) + ")");
  }
  if (info.frames <= 0 || info.channels <= 0) throw PrepError(path + ": holds no samples");
  if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
    throw PrepError(path + ": a sample rate of " + std::to_string(info.samplerate) +
                    " Hz is no tape recording's (4,000 Hz to 1,000,000 Hz are read)");
  }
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
  // A damaged take ends where the damage was found, in every pass alike.
  if (damage_) count = std::min(count, frames_ - std::min(frames_, at_));
  frames.resize(count * channels_);
  if (count == 0) return 0;
  if (pulses_) {
    const std::size_t read = pulses_->read(frames.data(), count);
    frames.resize(read);
    at_ += read;
    return read;
  }
  sf_count_t got = sf_readf_float(file_.get(), frames.data(), static_cast<sf_count_t>(count));
  // Fewer frames than asked is normal at the end, so a short count alone is no error; the handle's
  // error state must be asked too, as frames may come along with an error.
  if (got < 0 || sf_error(file_.get()) != SF_ERR_NO_ERROR) {
    const std::string words = sf_strerror(file_.get());
    char where[32];
    std::snprintf(where, sizeof where, "%.2f", rate_ > 0 ? double(at_) / rate_ : 0.0);
    if (!keepBeforeDamage_ || damage_) {
      throw PrepError(path_ + ": read error at " + where + " s (" + words + ")");
    }
    damage_ = Damage{rate_ > 0 ? double(at_) / rate_ : 0.0, words};
    got = std::max<sf_count_t>(got, 0);
    // Frames decoded before the error are kept: with at_ 65,536 and got 1,000 the take now ends at
    // 66,536, and the next read returns 0.
    frames_ = at_ + static_cast<std::size_t>(got);
  }
  const std::size_t values = static_cast<std::size_t>(got) * channels_;
  frames.resize(values);
  // Counts single values, not frames: a stereo frame of two NaNs adds 2. Later passes still zero
  // them but do not count them again.
  for (float& v : frames) {
    if (!std::isfinite(v) || std::fabs(v) > kLargestSample) {
      v = 0;
      if (!secondPass_) ++nonFinite_;
    }
  }
  at_ += static_cast<std::size_t>(got);
  return static_cast<std::size_t>(got);
}

void RecordingReader::rewind() {
  if (pulses_) {
    pulses_->rewind();
    at_ = 0;
    secondPass_ = true;
    return;
  }
  // damage_ and frames_ outlive the reopening, so that read() stops the next pass at the same
  // frame.
  if (damage_ || sf_seek(file_.get(), 0, SEEK_SET) < 0) {
    // A decoder in error (a damaged take) seeks again from a fresh opening.
    SF_INFO info{};
    file_.reset(sf_open(path_.c_str(), SFM_READ, &info));
    if (!file_) {
      throw PrepError(path_ + ": cannot read it a second time (" + sf_strerror(nullptr) + ")");
    }
  }
  at_ = 0;
  secondPass_ = true;
}

bool RecordingReader::seek(std::size_t frame) {
  if (pulses_) {
    if (!pulses_->seek(frame)) return false;
    at_ = frame;
    return true;
  }
  // A frame equal to frames_ is refused as well. at_ moves only after the seek has succeeded.
  if (frame >= frames_ || sf_seek(file_.get(), static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
    return false;
  }
  at_ = frame;
  return true;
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
      // Interleaved to one vector per channel: in stereo, frame 3 of channel 1 is block[3 * 2 +
      // 1], the value at 7.
      for (std::size_t c = 0; c < rec.channels.size(); ++c)
        rec.channels[c].push_back(block[f * rec.channels.size() + c]);
    }
    progress.update(double(rec.frames()) / double(reader.frames()));
  }
  // The constructor trusts the header's frame count; this catches a file whose first read gives
  // nothing.
  if (rec.frames() == 0) throw PrepError(path + ": holds no samples");
  return rec;
}

}  // namespace ddv::prep
