/*
 * Writes and reads tape signals stored as CSW run lengths. The writer starts its buffer with the
 * header, deflates each pulse onto the end as it is added, and fills in the pulse count when it
 * finishes. The reader decodes the whole image once at opening to check it, then goes back to the
 * start. Reading and seeking both draw on one chain, from file bytes through inflated bytes to
 * pulse lengths, and share the current pulse's remainder, level and position, so calls to them can
 * be mixed.
 */
#include "prep/pulse_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "prep/prep_error.h"
#include "prep/recording.h"

namespace ddv::prep {
namespace {

constexpr char kSignature[] = "Compressed Square Wave\x1a";
// The 22 characters of the text and the 0x1A; the literal's closing zero byte is not part of the
// signature.
constexpr std::size_t kSignatureBytes = 23;
constexpr std::size_t kHeaderBytes = 52;
constexpr std::size_t kApplicationBytes = 16;
constexpr std::size_t kBlock = 1 << 16;

// Overwrites four bytes that must already exist in `out`: 44,100 (0xAC44) becomes 44 AC 00 00.
void putLittle(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = (value >> (8 * k)) & 0xff;
}

std::uint32_t little(const std::uint8_t* bytes) {
  // The top byte is widened to unsigned before its shift, since 128 or more shifted by 24 does not
  // fit a signed int.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool namedAsOne(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".csw";
}

}  // namespace

bool isPulseImage(const std::string& path) {
  // The name is tried before the file is opened, so a missing .csw file still counts as one and
  // the reader reports why it cannot be opened.
  if (namedAsOne(path)) return true;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char start[kSignatureBytes];
  const bool signed_ = std::fread(start, 1, sizeof start, file) == sizeof start &&
                       std::memcmp(start, kSignature, kSignatureBytes) == 0;
  std::fclose(file);
  return signed_;
}

PulseImageWriter::PulseImageWriter(std::uint32_t rate, bool startsHigh,
                                   const std::string& application)
    : file_(kHeaderBytes, 0) {
  std::memcpy(file_.data(), kSignature, kSignatureBytes);
  file_[23] = 2;
  file_[24] = 0;
  putLittle(file_, 25, rate);
  file_[33] = 2;  // Z-RLE
  file_[34] = startsHigh ? 1 : 0;
  file_[35] = 0;
  // A longer name is cut to 16 bytes with no closing zero; a shorter one keeps the zeros the
  // buffer was made with.
  std::memcpy(file_.data() + 36, application.data(),
              std::min(application.size(), kApplicationBytes));
  if (deflateInit(&zip_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
}

PulseImageWriter::~PulseImageWriter() { deflateEnd(&zip_); }

void PulseImageWriter::deflateOut(const std::uint8_t* bytes, std::size_t count, int flush) {
  // zlib's input pointer is not const here, but deflate only reads through it.
  zip_.next_in = const_cast<Bytef*>(bytes);
  zip_.avail_in = static_cast<uInt>(count);
  std::uint8_t out[kBlock];
  int result = Z_OK;
  // A full output block may mean that deflate holds more, so it is called again; when finishing,
  // it goes on until zlib reports the stream's end.
  do {
    zip_.next_out = out;
    zip_.avail_out = sizeof out;
    result = deflate(&zip_, flush);
    file_.insert(file_.end(), out, out + (sizeof out - zip_.avail_out));
  } while (zip_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

// A length of 300 (0x12C) is written as 0, 2C, 01, 00, 00. A length of 0 must not be passed: its
// lone zero byte would be read as the start of such a five-byte form.
void PulseImageWriter::add(std::uint32_t length) {
  std::uint8_t bytes[5] = {static_cast<std::uint8_t>(length)};
  std::size_t count = 1;
  if (length > 255) {
    bytes[0] = 0;
    for (int k = 0; k < 4; ++k) bytes[1 + k] = (length >> (8 * k)) & 0xff;
    count = 5;
  }
  deflateOut(bytes, count, Z_NO_FLUSH);
  ++pulses_;
}

std::vector<std::uint8_t> PulseImageWriter::finish() {
  deflateOut(nullptr, 0, Z_FINISH);
  // The count is known only now; it can still be set because the header lies uncompressed at the
  // front of the buffer.
  putLittle(file_, 29, pulses_);
  return std::move(file_);
}

PulseImageReader::PulseImageReader(const std::string& path) : path_(path), in_(kBlock) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw PrepError(path + ": " + std::strerror(errno));
  try {
    check();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the file and zlib's
    // state are let go here.
    release();
    throw;
  }
}

void PulseImageReader::check() {
  std::uint8_t header[kHeaderBytes];
  const std::size_t got = std::fread(header, 1, sizeof header, file_);
  if (got < kSignatureBytes || std::memcmp(header, kSignature, kSignatureBytes) != 0) {
    refuse("not a pulse image: its first bytes are not CSW's signature");
  }
  if (got < kHeaderBytes) refuse("the pulse image's header is cut short");
  if (header[23] != 2) {
    refuse("a CSW pulse image of version " + std::to_string(header[23]) + "." +
           std::to_string(header[24]) + "; only version 2 is read");
  }
  rate_ = little(header + 25);
  pulses_ = little(header + 29);
  if (rate_ < kLowestRate || rate_ > kHighestRate) {
    refuse("a pulse image at a sample rate of " + std::to_string(rate_) +
           " Hz is no tape recording's (4,000 Hz to 1,000,000 Hz are read)");
  }
  if (header[33] != 1 && header[33] != 2) {
    refuse("a pulse image of compression " + std::to_string(header[33]) +
           ", which is none of CSW's (1 RLE, 2 Z-RLE)");
  }
  compressed_ = header[33] == 2;
  startsHigh_ = (header[34] & 1) != 0;
  const char* name = reinterpret_cast<const char*>(header + 36);
  // The name may fill all 16 bytes without a closing zero, so the search for its end is bounded.
  application_.assign(name, strnlen(name, kApplicationBytes));
  dataStart_ = static_cast<long>(kHeaderBytes + header[35]);
  if (compressed_) data_.resize(kBlock);

  // Every pulse is read once here, so that a fault is found before anything is prepared.
  restart();
  // At 44,100 Hz this is 10,800 s x 44,100 = 476,280,000 samples. It is tested after each pulse,
  // so overlong data stops the check early.
  const double longest = kLongestPulseImageSeconds * rate_;
  std::uint32_t count = 0;
  while (const std::uint32_t length = nextPulse()) {
    samples_ += length;
    ++count;
    if (static_cast<double>(samples_) > longest) {
      refuse("its pulses add up to more than " +
             std::to_string(static_cast<int>(kLongestPulseImageSeconds / 3600)) +
             " hours, longer than any side of a cassette");
    }
    // One pulse too many settles the matter; the rest is left uncounted, which is why the message
    // then says only "more".
    if (count > pulses_) break;
  }
  if (count != pulses_) {
    refuse("the header says " + std::to_string(pulses_) + " pulses, the data holds " +
           (count > pulses_ ? "more" : std::to_string(count)));
  }
  if (samples_ == 0) refuse("the pulse image holds no pulses");
  restart();
}

PulseImageReader::~PulseImageReader() { release(); }

void PulseImageReader::release() {
  if (zipOpen_) inflateEnd(&zip_);
  zipOpen_ = false;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void PulseImageReader::refuse(const std::string& why) const { throw PrepError(path_ + ": " + why); }

// Inflating cannot run backwards, so going back means a new zlib stream from the first data byte.
void PulseImageReader::restart() {
  if (std::fseek(file_, dataStart_, SEEK_SET) != 0) refuse("the pulse image's header is cut short");
  inAt_ = inEnd_ = 0;
  fileEnded_ = false;
  if (compressed_) {
    if (zipOpen_) inflateEnd(&zip_);
    zip_ = z_stream{};
    if (inflateInit(&zip_) != Z_OK) throw std::bad_alloc();
    zipOpen_ = true;
    zipEnded_ = false;
    dataAt_ = dataEnd_ = 0;
  }
  left_ = 0;
  high_ = !startsHigh_;  // the first pulse turns it to the first level
  at_ = 0;
}

bool PulseImageReader::fillIn() {
  if (fileEnded_) return false;
  inAt_ = 0;
  inEnd_ = std::fread(in_.data(), 1, in_.size(), file_);
  // Tested before the end of the file is, or a failed read would pass for the end of the data.
  if (std::ferror(file_)) refuse(std::string("read error (") + std::strerror(errno) + ")");
  if (inEnd_ == 0) fileEnded_ = true;
  return inEnd_ > 0;
}

int PulseImageReader::nextByte() {
  if (!compressed_) {
    if (inAt_ == inEnd_ && !fillIn()) return -1;
    return in_[inAt_++];
  }
  // Inflate may take input without giving output, so this repeats until a byte is there. The
  // stream's own end is tested before more input is fetched, so file bytes after it are ignored.
  while (dataAt_ == dataEnd_) {
    if (zipEnded_) return -1;
    if (inAt_ == inEnd_ && !fillIn())
      refuse("the compressed pulses (Z-RLE) are cut short before their end");
    zip_.next_in = in_.data() + inAt_;
    zip_.avail_in = static_cast<uInt>(inEnd_ - inAt_);
    zip_.next_out = data_.data();
    zip_.avail_out = static_cast<uInt>(data_.size());
    const int result = inflate(&zip_, Z_NO_FLUSH);
    inAt_ = inEnd_ - zip_.avail_in;
    dataAt_ = 0;
    dataEnd_ = data_.size() - zip_.avail_out;
    if (result == Z_STREAM_END) {
      zipEnded_ = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      refuse(std::string("the compressed pulses (Z-RLE) are damaged (zlib: ") +
             (zip_.msg != nullptr ? zip_.msg : "error " + std::to_string(result)) + ")");
    }
  }
  return data_[dataAt_++];
}

std::uint32_t PulseImageReader::nextPulse() {
  const int first = nextByte();
  if (first < 0) return 0;
  if (first > 0) return static_cast<std::uint32_t>(first);
  std::uint8_t bytes[4];
  for (std::uint8_t& b : bytes) {
    const int next = nextByte();
    if (next < 0) refuse("the last pulse's length is cut short");
    b = static_cast<std::uint8_t>(next);
  }
  const std::uint32_t length = little(bytes);
  // A length of 0 is also this method's sign for the end, so passing one on would silently end the
  // signal there.
  if (length == 0) refuse("a pulse of no length, which no signal has");
  return length;
}

std::size_t PulseImageReader::read(float* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (left_ == 0) {
      left_ = nextPulse();
      if (left_ == 0) break;
      high_ = !high_;
    }
    // A pulse may span calls: with 300 samples left and room for 256, the other 44 come first in
    // the next call, at the same level.
    const std::size_t run = std::min<std::size_t>(left_, count - done);
    std::fill(out + done, out + done + run, high_ ? 0.5f : -0.5f);
    done += run;
    left_ -= static_cast<std::uint32_t>(run);
  }
  at_ += done;
  return done;
}

void PulseImageReader::rewind() { restart(); }

bool PulseImageReader::seek(std::uint64_t sample) {
  if (sample >= samples_) return false;
  // Pulses can only be passed over forwards, so an earlier sample is reached from the start again.
  if (sample < at_) restart();
  while (at_ < sample) {
    if (left_ == 0) {
      left_ = nextPulse();
      if (left_ == 0) return false;
      high_ = !high_;
    }
    const std::uint64_t run = std::min<std::uint64_t>(left_, sample - at_);
    left_ -= static_cast<std::uint32_t>(run);
    at_ += run;
  }
  return true;
}

}  // namespace ddv::prep
