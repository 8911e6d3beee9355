/*
 * Turns centred float swings into unsigned bytes and streams such bytes through libsndfile into an
 * output file. The constructor picks the route once: a descriptor that can seek is written
 * directly, otherwise callbacks collect the file in a growing byte vector. Calls to write() then
 * append samples, and finish() must come last, once, because it closes the libsndfile handle and
 * only then passes on a file held in memory.
 */
#include "prep/wav_output.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "prep/output_format.h"
#include "prep/prep_error.h"

namespace ddv::prep {
namespace {}  // namespace

// libsndfile writes a WAV file only where it can go back to fill in the header's sizes;
// for a pipe the file is made in memory first, then sent on whole.
struct WavWriter::MemoryFile {
  std::vector<std::uint8_t> bytes;
  sf_count_t at = 0;
};

namespace {

using MemoryFile = WavWriter::MemoryFile;

MemoryFile& memoryOf(void* user) { return *static_cast<MemoryFile*>(user); }

SF_VIRTUAL_IO memoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return static_cast<sf_count_t>(memoryOf(user).bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    MemoryFile& m = memoryOf(user);
    const auto size = static_cast<sf_count_t>(m.bytes.size());
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : size;
    // A position before the start is held at 0, but one past the end is kept; a later write there
    // grows the vector, with zeros in the gap.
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
    // Grows only, so rewriting the header at the front leaves the samples behind it in place.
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
    // Halves round away from zero before the range test: a swing of 127.4 gives 255 and is not
    // counted, while 127.5 gives 256, is held at 255 and counts as clipped.
    double value = std::round(128.0 + swing[i]);
    if (value < 0 || value > 255) {
      ++clipped;
      value = value < 0 ? 0 : 255;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

WavWriter::WavWriter(OutputFile& out) : out_(out) {
  SF_INFO info{};
  info.samplerate = kOutputRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  const bool seekable = ::lseek(out.fd(), 0, SEEK_CUR) >= 0;
  if (seekable) {
    // SF_FALSE leaves the descriptor open after sf_close, so it stays with `out`.
    file_ = sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE);
  } else {
    memory_ = std::make_unique<MemoryFile>();
    io_ = memoryIo();
    file_ = sf_open_virtual(&io_, SFM_WRITE, &info, memory_.get());
  }
  if (file_ == nullptr) {
    throw PrepError(out.path() + ": cannot write a WAV file (" + sf_strerror(nullptr) + ")");
  }
}

WavWriter::~WavWriter() {
  // Reached with an open handle only when finish() did not run; a file in memory is then dropped
  // unsent.
  if (file_ != nullptr) sf_close(file_);
}

void WavWriter::write(const std::uint8_t* samples, std::size_t count) {
  // libsndfile stores a 16-bit value v as the unsigned byte v / 256 + 128, exactly.
  values_.resize(count);
  // Byte 0 becomes -32768 and 255 becomes 32512, so both ends fit a short.
  for (std::size_t i = 0; i < count; ++i) values_[i] = static_cast<short>((samples[i] - 128) * 256);
  const auto n = static_cast<sf_count_t>(count);
  if (sf_writef_short(file_, values_.data(), n) != n) {
    throw PrepError(out_.path() + ": writing failed (" + sf_strerror(file_) + ")");
  }
}

void WavWriter::finish() {
  const std::string error = sf_strerror(file_);
  const bool closed = sf_close(file_) == 0;
  // Cleared before the throw below, so that the destructor cannot close the handle a second time.
  file_ = nullptr;
  if (!closed) throw PrepError(out_.path() + ": writing failed (" + error + ")");
  if (memory_) out_.write(memory_->bytes);
}

void writeWav(OutputFile& out, const std::vector<std::uint8_t>& samples) {
  WavWriter wav(out);
  wav.write(samples.data(), samples.size());
  wav.finish();
}

}  // namespace ddv::prep
