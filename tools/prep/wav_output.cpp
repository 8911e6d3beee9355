#include "prep/wav_output.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

// libsndfile writes a WAV file only where it can go back to fill in the header's sizes;
// for a pipe the file is made in memory first, then sent on whole.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  sf_count_t at = 0;
};

MemoryFile& memoryOf(void* user) { return *static_cast<MemoryFile*>(user); }

SF_VIRTUAL_IO memoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return static_cast<sf_count_t>(memoryOf(user).bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    MemoryFile& m = memoryOf(user);
    const auto size = static_cast<sf_count_t>(m.bytes.size());
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : size;
    m.at = std::max<sf_count_t>(0, base + offset);
    return m.at;
  };
  io.read = [](void* ptr, sf_count_t count, void* user) {
    MemoryFile& m = memoryOf(user);
    const sf_count_t n =
        std::clamp<sf_count_t>(static_cast<sf_count_t>(m.bytes.size()) - m.at, 0, count);
    std::memcpy(ptr, m.bytes.data() + m.at, static_cast<std::size_t>(n));
    m.at += n;
    return n;
  };
  io.write = [](const void* ptr, sf_count_t count, void* user) {
    MemoryFile& m = memoryOf(user);
    const auto end = static_cast<std::size_t>(m.at + count);
    if (m.bytes.size() < end) m.bytes.resize(end);
    std::memcpy(m.bytes.data() + m.at, ptr, static_cast<std::size_t>(count));
    m.at += count;
    return count;
  };
  io.tell = [](void* user) { return memoryOf(user).at; };
  return io;
}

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

void writeWav(OutputFile& out, const std::vector<std::uint8_t>& samples) {
  const std::string& path = out.path();
  SF_INFO info{};
  info.samplerate = kOutputRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  const bool seekable = ::lseek(out.fd(), 0, SEEK_CUR) >= 0;
  SF_VIRTUAL_IO io = memoryIo();
  MemoryFile memory;
  SNDFILE* file = seekable ? sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE)
                           : sf_open_virtual(&io, SFM_WRITE, &info, &memory);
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
  if (!seekable) out.write(memory.bytes);
}

}  // namespace ddv::prep
