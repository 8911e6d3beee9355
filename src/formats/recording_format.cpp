/*
 * Works out from a recording's first bytes what kind of audio it holds, and words the messages and
 * commands that follow from that. readRecordingFormat walks the RIFF chunks and fills a
 * RecordingFormat; readable() then decides whether the decoder can take it, and description()
 * names it for the user. canonicalHeader and canonicalDataSize write and recognise the plain
 * 44-byte header, in which the data chunk stands at byte 36.
 */
#include "formats/recording_format.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "platform/output_file.h"
#include "platform/shell_words.h"

namespace ddv {
namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;
constexpr std::uint64_t kCanonicalFormatSize = 16;
// 12 bytes of RIFF header, 8 of chunk header and the 16 of the format chunk: 12 + 8 + 16 = 36.
constexpr std::uint64_t kCanonicalDataAt = 36;
// The chunks are looked for in the first block the input file reads, so that a recording
// that arrives as a stream is still read in order.
constexpr std::uint64_t kChunkSearchLimit = InputFile::kBlockSize - 64;

std::uint32_t little(InputFile& in, std::uint64_t at, int bytes) {
  std::uint32_t value = 0;
  // Goes from the highest byte down, so each shift makes room for the next lower one; a 32-bit
  // result holds at most 4 bytes.
  for (int k = bytes - 1; k >= 0; --k)
    value = value << 8 | in.byteAt(at + static_cast<std::uint64_t>(k));
  return value;
}

bool isId(InputFile& in, std::uint64_t at, std::string_view id) {
  for (std::size_t k = 0; k < id.size(); ++k) {
    if (in.byteAt(at + k) != static_cast<unsigned char>(id[k])) return false;
  }
  return true;
}

std::string channelText(std::uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "-channel";
}

}  // namespace

std::array<std::uint8_t, kHeaderBytes> canonicalHeader(std::uint32_t dataSize, std::uint32_t rate,
                                                       int bits, int channels) {
  std::array<std::uint8_t, kHeaderBytes> header{};
  const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
      header[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
  };
  const auto tag = [&](std::size_t at, std::string_view id) {
    std::copy(id.begin(), id.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // Multiplies before dividing: 2 channels of 8 bits give 16 / 8 = 2 bytes per frame.
  const auto frameBytes = static_cast<std::uint32_t>(channels * bits / 8);
  // The RIFF size leaves out its own first 8 bytes but counts the pad byte after odd data: 1001
  // data bytes give 36 + 1001 + 1 = 1038. An unknown size is passed through, since adding to it
  // would turn it into an ordinary number.
  const std::uint32_t riffSize =
      dataSize == kUnknownSize
          ? kUnknownSize
          : static_cast<std::uint32_t>(kCanonicalDataAt) + dataSize + (dataSize & 1);
  tag(0, "RIFF");
  put(4, riffSize, 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  put(16, static_cast<std::uint32_t>(kCanonicalFormatSize), 4);
  put(20, kPcm, 2);
  put(22, static_cast<std::uint32_t>(channels), 2);
  put(24, rate, 4);
  put(28, rate * frameBytes, 4);
  put(32, frameBytes, 2);
  put(34, static_cast<std::uint32_t>(bits), 2);
  tag(kCanonicalDataAt, "data");
  put(kCanonicalDataAt + 4, dataSize, 4);
  return header;
}

std::optional<std::uint32_t> canonicalDataSize(std::span<const std::uint8_t> header) {
  const auto is = [&](std::size_t at, std::string_view id) {
    return std::equal(id.begin(), id.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The length test must stay first, because the comparisons after it read up to byte 39
  // unchecked. The format fields themselves are not looked at.
  if (header.size() < static_cast<std::size_t>(kHeaderBytes) || !is(0, "RIFF") ||
      !is(8, "WAVEfmt ") || !is(kCanonicalDataAt, "data")) {
    return std::nullopt;
  }
  std::uint32_t size = 0;
  for (int k = 3; k >= 0; --k)
    size = size << 8 | header[kCanonicalDataAt + 4 + static_cast<std::size_t>(k)];
  return size;
}

bool RecordingFormat::readable() const {
  // A file that is not RIFF/WAVE passes unless its first bytes show another known kind of audio.
  if (!riffWave) return otherAudio.empty();
  return canonical && !extensible && tag == kPcm && channels == 1 && bits == 8;
}

std::string RecordingFormat::description() const {
  if (!otherAudio.empty()) return otherAudio;
  if (!hasFormat) return "a RIFF/WAVE file without a format chunk";
  std::string text;
  if (tag == kPcm) {
    text = std::to_string(bits) + "-bit";
  } else if (tag == kFloat) {
    text = std::to_string(bits) + "-bit float";
  } else {
    text = "coded (format " + std::to_string(tag) + ")";
  }
  text += " " + channelText(channels) + " at " + std::to_string(rate) + " Hz";
  if (extensible) {
    text += ", with an extensible format header";
  } else if (!canonical) {
    text += ", with a header that is not the plain 44-byte one";
  }
  return text;
}

RecordingFormat readRecordingFormat(InputFile& in) {
  RecordingFormat format;
  // A file cut within its header reads as zeros past its end, as the decoder reads it.
  format.riffWave = in.size() >= static_cast<std::uint64_t>(kHeaderBytes) && isId(in, 0, "RIFF") &&
                    isId(in, 8, "WAVE");
  if (!format.riffWave) {
    std::uint8_t head[12] = {};
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), 12));
    for (std::size_t i = 0; i < length; ++i) head[i] = in.byteAt(i);
    const std::optional<std::string> kind = recordingKindOf(std::span(head, length));
    // A WAV file too short for a whole header also comes this way; it is not reported as another
    // kind of audio.
    if (kind && *kind != "a WAV file") format.otherAudio = *kind;
    return format;
  }
  std::uint64_t formatAt = 0;
  std::uint64_t formatSize = 0;
  std::uint64_t dataAt = 0;
  // Offset 0 can mean "not found", as the search starts at 12. It ends at the first data chunk, so
  // a format chunk after the data is not seen, and of several before it the first counts.
  for (std::uint64_t at = 12; at < kChunkSearchLimit && dataAt == 0;) {
    const std::uint64_t size = little(in, at + 4, 4);
    if (isId(in, at, "fmt ") && formatAt == 0) {
      formatAt = at;
      formatSize = size;
    } else if (isId(in, at, "data")) {
      dataAt = at;
    } else if (size == 0 && little(in, at, 4) == 0) {
      break;  // zeros: past the file's end, or no chunk at all
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte. A format chunk of 16
    // bytes at 12 leads to 12 + 8 + 16 = 36. The sum is 64 bits wide, so a huge size ends the
    // search instead of wrapping round.
    at += 8 + size + (size & 1);
  }
  if (formatAt == 0) return format;
  const std::uint64_t f = formatAt + 8;
  format.hasFormat = true;
  format.tag = static_cast<std::uint16_t>(little(in, f, 2));
  format.channels = static_cast<std::uint16_t>(little(in, f + 2, 2));
  format.rate = little(in, f + 4, 4);
  format.bits = static_cast<std::uint16_t>(little(in, f + 14, 2));
  // The sub-format is read only from a chunk long enough to hold it. The tag may then become plain
  // PCM, and the extensible flag is what still tells the two apart.
  if (format.tag == kExtensible && formatSize >= 40) {
    format.extensible = true;
    format.tag = static_cast<std::uint16_t>(little(in, f + 24, 2));  // the sub-format GUID's start
  }
  format.canonical =
      formatAt == 12 && formatSize == kCanonicalFormatSize && dataAt == kCanonicalDataAt;
  return format;
}

std::string prepCommand(const std::string& recording) {
  std::string stem = recording;
  // Only a lower-case ending is removed, and a name that is just ".wav" stays whole: "tape.wav"
  // gives "tape-8bit.wav", "tape.WAV" gives "tape.WAV-8bit.wav".
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".wav") == 0)
    stem.resize(stem.size() - 4);
  return "deduvidiro-prep " + shellQuoted(recording) + " " + shellQuoted(stem + "-8bit.wav");
}

std::string rescueCommand(const std::string& recording, const std::string& saved) {
  // The suffix is joined on before quoting, so that the folder stays one shell word even when the
  // name has blanks.
  return "deduvidiro-rescue " + shellQuoted(recording) + " -o " + shellQuoted(saved + "_files/");
}

std::string rateAdvice(const std::string& recording, const RecordingFormat& format) {
  // Starts with a semicolon because callers append it to a message they have already begun.
  return "; " + recording + " is at " + std::to_string(format.rate) + " Hz, not " +
         std::to_string(kRecordingRate) + ": " + prepCommand(recording) + " prepares it";
}

}  // namespace ddv
