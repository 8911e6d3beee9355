// WAV files and whole-file reading and writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "synth/synth.h"

namespace ddv::synth {
namespace {

// The canonical 44-byte header, field by field.
std::vector<std::uint8_t> header(std::uint32_t dataSize, std::uint32_t rate, int bits,
                                 int channels) {
  std::vector<std::uint8_t> out(44, 0);
  const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out[at + k] = static_cast<std::uint8_t>((v >> (8 * k)) & 0xFF);
  };
  const auto tag = [&](std::size_t at, const char* t) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(t[k]);
  };
  const auto blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
  tag(0, "RIFF");
  put(4, 36 + dataSize + (dataSize & 1), 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  put(16, 16, 4);
  put(20, 1, 2);  // PCM
  put(22, static_cast<std::uint32_t>(channels), 2);
  put(24, rate, 4);
  put(28, rate * blockAlign, 4);
  put(32, blockAlign, 2);
  put(34, static_cast<std::uint32_t>(bits), 2);
  tag(36, "data");
  put(40, dataSize, 4);
  return out;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> wavFile8(std::span<const std::uint8_t> samples,
                                   std::uint32_t sampleRate) {
  std::vector<std::uint8_t> out =
      header(static_cast<std::uint32_t>(samples.size()), sampleRate, 8, 1);
  out.resize(44 + samples.size() + (samples.size() & 1), 0);  // a pad byte after odd data
  for (std::size_t n = 0; n < samples.size(); ++n) out[44 + n] = samples[n];
  return out;
}

std::vector<std::uint8_t> wavFile(std::span<const float> wave, std::uint32_t sampleRate, int bits,
                                  int channels) {
  if (bits != 8 && bits != 16) throw SynthError("WAV samples of 8 or 16 bits only");
  if (channels < 1 || channels > 8) throw SynthError("WAV channels 1..8 only");
  if (bits == 8 && channels == 1) return wavFile8(quantise8(wave), sampleRate);
  const std::uint64_t size = wave.size() * static_cast<std::uint64_t>(channels * bits / 8);
  if (size > 0xFFFFFFF0ull) throw SynthError("recording too long for a WAV file");
  std::vector<std::uint8_t> out =
      header(static_cast<std::uint32_t>(size), sampleRate, bits, channels);
  const std::vector<std::uint8_t> eight = bits == 8 ? quantise8(wave) : std::vector<std::uint8_t>{};
  for (std::size_t n = 0; n < wave.size(); ++n) {
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        out.push_back(eight[n]);
      } else {
        const double v =
            std::clamp(std::round(static_cast<double>(wave[n]) * 256.0), -32768.0, 32767.0);
        put16(out, static_cast<unsigned>(static_cast<int>(v)) & 0xFFFF);
      }
    }
  }
  if (size & 1) out.push_back(0);
  return out;
}

std::vector<std::uint8_t> synthesizeSamples(const TapeData& tape, const Layout& layout,
                                            const Channel& channel) {
  const TapeImage image = layOut(tape, layout);
  const std::vector<std::int8_t> levels = halfCellLevels(bitsOf(image.bytes));
  return quantise8(renderWaveform(levels, channel));
}

std::vector<std::uint8_t> synthesizeTape(const TapeData& tape, const Layout& layout,
                                         const Channel& channel) {
  const std::vector<std::uint8_t> samples = synthesizeSamples(tape, layout, channel);
  return wavFile8(samples, static_cast<std::uint32_t>(std::lround(channel.sampleRate)));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SynthError(path + ": cannot read (" + std::strerror(errno) + ")");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw SynthError(path + ": cannot read");
  return bytes;
}

void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string pattern = folder + "/." + target.filename().string() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw SynthError("cannot write " + path + ": " + std::strerror(errno));
  const std::string temp(name.data());
  const auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw SynthError("cannot write " + path + ": " + std::strerror(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Temporary files are private; the finished file gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) fail(errno);
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw SynthError("cannot write " + path + ": " + std::strerror(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw SynthError("cannot write " + path + ": " + std::strerror(err));
  }
}

}  // namespace ddv::synth
