#include "prep/recording.h"

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

std::string formatName(int format) {
  auto name = [](int code, int command) -> std::string {
    SF_FORMAT_INFO info{};
    info.format = code;
    if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) return "?";
    return info.name;
  };
  return name(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO) + ", " +
         name(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

}  // namespace

Recording readRecording(const std::string& path, Progress& progress) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw PrepError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw PrepError(path + ": is a folder");
  if (std::filesystem::file_size(path, error) == 0 && !error) {
    throw PrepError(path + ": the file is empty");
  }

  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    throw PrepError(path + ": not a recording that can be read (" + sf_strerror(nullptr) + ")");
  }
  if (info.frames <= 0 || info.channels <= 0) throw PrepError(path + ": holds no samples");

  Recording rec;
  rec.format = formatName(info.format);
  rec.rate = info.samplerate;
  const auto channels = static_cast<std::size_t>(info.channels);
  const auto frames = static_cast<std::size_t>(info.frames);
  rec.channels.assign(channels, {});
  for (auto& channel : rec.channels) channel.reserve(frames);

  progress.setLength(static_cast<double>(frames) / info.samplerate);
  progress.stage("reading");
  constexpr std::size_t kChunkFrames = 1 << 16;
  std::vector<float> chunk(kChunkFrames * channels);
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
    if (got <= 0) break;
    for (std::size_t f = 0; f < static_cast<std::size_t>(got); ++f) {
      for (std::size_t c = 0; c < channels; ++c) rec.channels[c].push_back(chunk[f * channels + c]);
    }
    progress.update(static_cast<double>(rec.frames()) / frames);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    throw PrepError(path + ": read error (" + sf_strerror(file.get()) + ")");
  }
  if (rec.frames() == 0) throw PrepError(path + ": holds no samples");
  return rec;
}

}  // namespace ddv::prep
