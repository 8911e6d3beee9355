#include "rescue/take.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "rescue/rescue_error.h"

namespace ddv::rescue {
namespace {

std::string formatName(int code) {
  SF_FORMAT_INFO info{};
  info.format = code;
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
// header of exactly 44 bytes, its data chunk last, is read as it is meant.
bool hasCanonicalHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[44];
  const bool read = ::read(fd, header, sizeof header) == sizeof header;
  ::close(fd);
  return read && std::memcmp(header, "RIFF", 4) == 0 &&
         std::memcmp(header + 8, "WAVEfmt ", 8) == 0 && std::memcmp(header + 36, "data", 4) == 0;
}

}  // namespace

std::string sha256OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RescueError(path + ": " + std::strerror(errno));
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<std::uint8_t> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw RescueError(path + ": read error (" + std::strerror(err) + ")");
    }
    if (n == 0) break;
    sha256_update(&ctx, static_cast<std::size_t>(n), block.data());
  }
  ::close(fd);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char* kHex = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

TakeInfo inspectTake(const std::string& path) {
  TakeInfo take;
  take.path = path;
  take.name = std::filesystem::path(path).filename().string();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw RescueError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw RescueError(path + ": is a folder");
  take.size = std::filesystem::file_size(path, error);
  if (error) throw RescueError(path + ": " + error.message());
  if (take.size == 0) throw RescueError(path + ": the file is empty");

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    throw RescueError(path + ": not a recording that can be read (" + sf_strerror(nullptr) + ")");
  }
  sf_close(file);
  if (info.frames <= 0 || info.channels <= 0) throw RescueError(path + ": holds no samples");
  take.format = formatName(info.format & SF_FORMAT_TYPEMASK) + ", " +
                formatName(info.format & SF_FORMAT_SUBMASK);
  take.sampleRate = info.samplerate;
  take.channels = info.channels;
  take.bitsPerSample = bitsOf(info.format & SF_FORMAT_SUBMASK);
  take.frames = static_cast<std::uint64_t>(info.frames);
  take.converterReady = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 &&
                        info.channels == 1 && hasCanonicalHeader(path);
  take.sha256 = sha256OfFile(path);
  return take;
}

}  // namespace ddv::rescue
