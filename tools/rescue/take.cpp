/*
 * Learns what a recording is before it is read and tells afterwards whether its file is still the
 * same. inspectTake fills a TakeInfo, from prep for a pulse image and from libsndfile otherwise,
 * and ends with the file's time and hash. checkUnchanged must come after it, since it compares a
 * new stamp with the size and time stored there and rewrites them in place. What inspectTake finds
 * wrong ends in a RescueError, while checkUnchanged puts its findings into the take's problem.
 */
#include "rescue/take.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "formats/recording_format.h"
#include "platform/input_file.h"
#include "platform/sha256.h"
#include "prep/prep_error.h"
#include "prep/recording.h"
#include "rescue/rescue_error.h"

namespace ddv::rescue {
namespace {

std::string formatName(int code) {
  SF_FORMAT_INFO info{};
  info.format = code;
  // The code to look up goes in through info.format and the name comes back in the same struct.
  // The query is about the library, not an open file, so the handle is null.
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
    return "?";
  return info.name;
}

int bitsOf(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 32;
    case SF_FORMAT_DOUBLE:
      return 64;
    default:
      return 0;
  }
}

// The converter reads the data size at byte 40 and the samples from byte 44 on: only a
// header of exactly 44 bytes, its data chunk last, is read as it is meant. The converter
// walks the size the header gives (0 and 0xFFFFFFFF stand for the whole file): a size
// beyond the file's end would have it walk what the file does not hold, so such a take
// is read through prep alone.
bool hasCanonicalHeader(const std::string& path, std::uint64_t fileSize) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t header[kHeaderBytes];
  const bool read = ::read(fd, header, sizeof header) == sizeof header;
  ::close(fd);
  const std::optional<std::uint32_t> size = read ? canonicalDataSize(header) : std::nullopt;
  // A full header read means the file holds at least those 44 bytes, so the subtraction does not
  // wrap: a file of 1,000 bytes may claim up to 956 bytes of data.
  return size && (*size == 0 || *size == kUnknownSize || *size <= fileSize - sizeof header);
}

}  // namespace

std::string sha256OfFile(const std::string& path) {
  try {
    // The ddv:: is needed: without it the name would find this very function and recurse.
    return ddv::sha256OfFile(path);
  } catch (const std::runtime_error& e) {
    throw RescueError(e.what());
  }
}

std::string sha256Of(std::span<const std::uint8_t> bytes) { return ddv::sha256Of(bytes); }

TakeInfo inspectTake(const std::string& path) {
  TakeInfo take;
  take.path = path;
  take.name = std::filesystem::path(path).filename().string();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw RescueError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw RescueError(path + ": is a folder");
  take.size = std::filesystem::file_size(path, error);
  // file_size gives no usable number on failure, so the error is tested before the size is.
  if (error) throw RescueError(path + ": " + error.message());
  if (take.size == 0) throw RescueError(path + ": the file is empty");

  // Pulse images go through prep and return early, leaving bitsPerSample, converterReady and
  // provenance at their defaults.
  if (prep::isPulseImage(path)) {
    try {
      const prep::RecordingReader image(path);
      take.format = image.format();
      take.sampleRate = image.rate();
      take.channels = 1;
      take.frames = image.frames();
    } catch (const prep::PrepError& e) {
      throw RescueError(e.what());
    }
    if (const auto stamp = fileStamp(path)) take.modifiedNanoseconds = stamp->modified;
    take.sha256 = sha256OfFile(path);
    return take;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // With no handle to ask, a null one makes libsndfile tell why the last open failed.
    throw RescueError(path + ": not a recording that can be read (" + sf_strerror(nullptr) + ")");
  }
  sf_close(file);
  if (info.frames <= 0 || info.channels <= 0) throw RescueError(path + ": holds no samples");
  if (info.samplerate < prep::kLowestRate || info.samplerate > prep::kHighestRate) {
    throw RescueError(path + ": a sample rate of " + std::to_string(info.samplerate) +
                      " Hz is no tape recording's (4,000 Hz to 1,000,000 Hz are read)");
  }
  take.format = formatName(info.format & SF_FORMAT_TYPEMASK) + ", " +
                formatName(info.format & SF_FORMAT_SUBMASK);
  take.sampleRate = info.samplerate;
  take.channels = info.channels;
  take.bitsPerSample = bitsOf(info.format & SF_FORMAT_SUBMASK);
  take.frames = static_cast<std::uint64_t>(info.frames);
  take.converterReady = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 &&
                        info.channels == 1 && hasCanonicalHeader(path, take.size);
  // The time is taken before the hash, so a write during the hashing shows as a newer time in
  // checkUnchanged.
  if (const auto stamp = fileStamp(path)) take.modifiedNanoseconds = stamp->modified;
  take.sha256 = sha256OfFile(path);
  take.provenance = prep::readTakeTags(path);
  return take;
}

void checkUnchanged(TakeInfo& take) {
  if (take.unreadable || !take.sameAs.empty()) return;
  const std::optional<FileStamp> stamp = fileStamp(take.path);
  if (!stamp) {
    // A removed take keeps the size and hash it was inspected with.
    take.changed = true;
    take.problem = std::string("was removed while it was read (") + std::strerror(errno) +
                   "); what was read before is used";
    return;
  }
  // The time is compared too, because an edit can leave the size as it was.
  if (stamp->size == take.size && stamp->modified == take.modifiedNanoseconds) return;
  take.changed = true;
  // Kept before it is overwritten, as the message gives both sizes.
  const std::uint64_t before = take.size;
  take.size = stamp->size;
  take.modifiedNanoseconds = stamp->modified;
  try {
    take.sha256 = sha256OfFile(take.path);
  } catch (const RescueError&) {
    // The old hash would belong to other bytes than the new size does, so none is given.
    take.sha256.clear();
  }
  take.problem = "changed while it was read (" + std::to_string(before) + " bytes, then " +
                 std::to_string(take.size) + "); the report gives what it holds now";
}

}  // namespace ddv::rescue
