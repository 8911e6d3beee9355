#pragma once
// A pulse image: the tape signal as the lengths of its pulses, the runs between two edges,
// in the CSW format ("Compressed Square Wave", version 2.0), which the pulse-level archives
// of home computer tapes use. The file is a 52-byte header and the pulses:
//
//   0   22  "Compressed Square Wave", then 0x1A
//   23   2  the version, major and minor: 2, 0
//   25   4  the sample rate the lengths are counted in (little-endian, as every number)
//   29   4  how many pulses the data holds
//   33   1  the compression: 1 plain run lengths (RLE), 2 the same through zlib (Z-RLE)
//   34   1  flags: bit 0 set when the signal starts high (the first pulse's level)
//   35   1  the length of a header extension after the header, in bytes
//   36  16  the program that wrote it, in ASCII, padded with zeros
//   52      the extension, then the data
//
// Each pulse is a byte of its length in samples (1 to 255), or a zero byte and its length
// in four bytes; the levels alternate from the first.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ddv::prep {

// The longest pulse image read: longer than any side of a cassette (90 minutes).
inline constexpr double kLongestPulseImageSeconds = 3 * 3600;

// Whether `path` holds a pulse image (its first bytes are CSW's signature), or is named as
// one (.csw) and so read as one, to be refused for what it lacks.
bool isPulseImage(const std::string& path);

// Builds a pulse image pulse by pulse, compressed as it goes.
class PulseImageWriter {
 public:
  PulseImageWriter(std::uint32_t rate, bool startsHigh, const std::string& application);
  ~PulseImageWriter();
  PulseImageWriter(const PulseImageWriter&) = delete;
  PulseImageWriter& operator=(const PulseImageWriter&) = delete;

  // A pulse of `length` samples, 1 or more.
  void add(std::uint32_t length);
  // The file's bytes; the writer is done then.
  std::vector<std::uint8_t> finish();

 private:
  void deflateOut(const std::uint8_t* bytes, std::size_t count, int flush);
  z_stream zip_{};
  std::vector<std::uint8_t> file_;
  std::uint32_t pulses_ = 0;
};

// A pulse image read back as samples of one channel at its rate: the high level +0.5, the
// low -0.5. Opening checks the whole image (its header, and every pulse through to the end
// of its data) and throws PrepError naming the file and what is wrong: no CSW signature, a
// version other than 2, a rate of 0 or none a tape has, a compression it does not know, data
// cut short, a pulse of no length, a count other than the header's, or pulses adding up to
// longer than any side of a cassette.
class PulseImageReader {
 public:
  explicit PulseImageReader(const std::string& path);
  ~PulseImageReader();
  PulseImageReader(const PulseImageReader&) = delete;
  PulseImageReader& operator=(const PulseImageReader&) = delete;

  std::uint32_t rate() const { return rate_; }
  std::uint32_t pulses() const { return pulses_; }
  const std::string& application() const { return application_; }
  bool compressed() const { return compressed_; }
  std::uint64_t samples() const { return samples_; }  // the pulses' lengths added up

  // Up to `count` samples into `out`; how many, 0 at the end.
  std::size_t read(float* out, std::size_t count);
  // Back to the first sample.
  void rewind();
  // To sample `sample`; false past the end.
  bool seek(std::uint64_t sample);

 private:
  // The next pulse's length, 0 at the end of the data; throws PrepError for a fault.
  std::uint32_t nextPulse();
  int nextByte();  // -1 at the end of the data
  bool fillIn();   // more of the file's bytes; false at its end
  void restart();
  void check();    // the header and every pulse, at opening
  void release();  // the file and zlib's state
  [[noreturn]] void refuse(const std::string& why) const;

  std::string path_;
  std::FILE* file_ = nullptr;
  long dataStart_ = 0;
  std::uint32_t rate_ = 0;
  std::uint32_t pulses_ = 0;
  bool startsHigh_ = false;
  bool compressed_ = false;
  std::string application_;
  std::uint64_t samples_ = 0;

  // Where the reading is: the file's bytes read in, and for Z-RLE the data inflated.
  std::vector<std::uint8_t> in_;
  std::size_t inAt_ = 0, inEnd_ = 0;
  bool fileEnded_ = false;
  z_stream zip_{};
  bool zipOpen_ = false;
  bool zipEnded_ = false;
  std::vector<std::uint8_t> data_;
  std::size_t dataAt_ = 0, dataEnd_ = 0;
  std::uint32_t left_ = 0;  // samples left of the current pulse
  bool high_ = false;       // its level
  std::uint64_t at_ = 0;    // samples read
};

}  // namespace ddv::prep
