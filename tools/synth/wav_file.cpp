// WAV files and whole-file reading.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/recording_format.h"
#include "synth/synth.h"

namespace ddv::synth {
namespace {

// Low byte first, as WAV wants: 0xFF38 goes out as 38 FF.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> wavHeader(std::uint64_t dataSize, std::uint32_t rate, int bits,
                                    int channels) {
  // canonicalHeader() takes a 32-bit size; without this check the cast below would silently drop
  // the high bits of a longer one.
  if (dataSize > 0xFFFFFFF0ull) throw SynthError("recording too long for a WAV file");
  const auto header = canonicalHeader(static_cast<std::uint32_t>(dataSize), rate, bits, channels);
  return {header.begin(), header.end()};
}

std::vector<std::uint8_t> wavFile8(std::span<const std::uint8_t> samples,
                                   std::uint32_t sampleRate) {
  std::vector<std::uint8_t> out = wavHeader(samples.size(), sampleRate, 8, 1);
  // The header keeps the unpadded size: 3 samples give 44 + 3 + 1 = 48 bytes, with 3 as the data
  // size.
  out.resize(kHeaderBytes + samples.size() + (samples.size() & 1), 0);  // a pad byte after odd data
  for (std::size_t n = 0; n < samples.size(); ++n) out[kHeaderBytes + n] = samples[n];
  return out;
}

std::vector<std::uint8_t> wavFile(std::span<const float> wave, std::uint32_t sampleRate, int bits,
                                  int channels, std::span<const double> channelGains) {
  if (bits != 8 && bits != 16) throw SynthError("WAV samples of 8 or 16 bits only");
  if (channels < 1 || channels > 8) throw SynthError("WAV channels 1..8 only");
  if (!channelGains.empty() && channelGains.size() != static_cast<std::size_t>(channels)) {
    throw SynthError("one gain per channel");
  }
  const auto gainOf = [&](int c) {
    return channelGains.empty() ? 1.0 : channelGains[static_cast<std::size_t>(c)];
  };
  // Plain 8-bit mono needs no scaled copy of the waveform; the bytes are the same as the general
  // path below would give.
  if (bits == 8 && channels == 1 && gainOf(0) == 1) return wavFile8(quantise8(wave), sampleRate);
  std::vector<std::vector<float>> each(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    // Gains act before quantisation, about the centre line: gain 0 becomes 128 in 8-bit samples,
    // and gain -1 mirrors the wave around it.
    for (float v : wave)
      each[static_cast<std::size_t>(c)].push_back(static_cast<float>(v * gainOf(c)));
  }
  return wavFileOfChannels(each, sampleRate, bits);
}

std::vector<std::uint8_t> wavFileOfChannels(const std::vector<std::vector<float>>& channels,
                                            std::uint32_t sampleRate, int bits) {
  if (bits != 8 && bits != 16) throw SynthError("WAV samples of 8 or 16 bits only");
  if (channels.empty() || channels.size() > 8) throw SynthError("WAV channels 1..8 only");
  // The first channel sets the length, and the loop below reads the others at the same indexes, so
  // all must be equally long.
  const std::size_t frames = channels.front().size();
  const auto count = static_cast<int>(channels.size());
  const std::uint64_t size = frames * static_cast<std::uint64_t>(count * bits / 8);
  std::vector<std::uint8_t> out = wavHeader(size, sampleRate, bits, count);
  std::vector<std::vector<std::uint8_t>> eight;
  // Each channel is quantised once, ahead of the interleaving; for 16 bits this list stays empty.
  if (bits == 8) {
    for (const auto& c : channels) eight.push_back(quantise8(c));
  }
  for (std::size_t n = 0; n < frames; ++n) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      if (bits == 8) {
        out.push_back(eight[c][n]);
      } else {
        // A value of 128 would scale to 32768, one above the 16-bit range, and clips to 32767;
        // -128 just fits as -32768.
        const double v =
            std::clamp(std::round(static_cast<double>(channels[c][n]) * 256.0), -32768.0, 32767.0);
        // The value passes through int because converting a negative double straight to unsigned
        // is undefined. Thus -200 becomes 0xFF38, its two's complement.
        put16(out, static_cast<unsigned>(static_cast<int>(v)) & 0xFFFF);
      }
    }
  }
  // The size is odd only for 8-bit samples with both an odd channel count and an odd frame count.
  if (size & 1) out.push_back(0);
  return out;
}

std::vector<std::uint8_t> wavSamples(std::span<const float> wave, int bits, int channels,
                                     std::span<const double> channelGains) {
  // The rate reaches only the header, which is cut off below, so any value would do.
  std::vector<std::uint8_t> file = wavFile(wave, 8000, bits, channels, channelGains);
  // Counted from the waveform, not the file's length, so that a pad byte stays out; otherwise
  // pieces written one after another would shift by a byte.
  const std::size_t size = wave.size() * static_cast<std::size_t>(channels * bits / 8);
  return {file.begin() + kHeaderBytes,
          file.begin() + kHeaderBytes + static_cast<std::ptrdiff_t>(size)};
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
  // The header holds a whole number of hertz; a fractional rate still renders exactly and is
  // rounded only here.
  return wavFile8(samples, static_cast<std::uint32_t>(std::lround(channel.sampleRate)));
}

std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    // Said as every program of the suite says it.
    if (errno == ENOENT) throw SynthError(path + ": no such file");
    throw SynthError(path + ": cannot read (" + std::strerror(errno) + ")");
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[64 * 1024];
  while (bytes.size() < limit) {
    // The request shrinks near the limit, so no byte beyond it is kept.
    const std::size_t n = std::fread(block, 1, std::min(sizeof block, limit - bytes.size()), in);
    bytes.insert(bytes.end(), block, block + n);
    // Zero means end of input or an error; ferror() below tells them apart.
    if (n == 0) break;
  }
  const bool failed = std::ferror(in) != 0;
  // Saved before fclose(), which may change errno.
  const int err = errno;
  if (in != stdin) std::fclose(in);
  if (failed) throw SynthError(path + ": cannot read (" + std::strerror(err) + ")");
  return bytes;
}

std::vector<std::uint8_t> readTapeInput(const std::string& path, bool fiad) {
  const std::size_t largest = fiad ? kLargestFiadFile : kLargestTapeData;
  // One byte past the largest is enough to prove the input too long: plain data stops at 255 x 64
  // + 1 = 16321 bytes, even from an endless source.
  std::vector<std::uint8_t> bytes = readFile(path, largest + 1);
  if (bytes.size() > largest) {
    const std::string name = path == "-" ? "standard input" : path;
    throw SynthError(name + ": longer than the largest tape file (" + std::to_string(kMaxRecords) +
                     " records: " + std::to_string(largest) +
                     (fiad ? " bytes as a FIAD file)" : " bytes of data)"));
  }
  return bytes;
}

}  // namespace ddv::synth
