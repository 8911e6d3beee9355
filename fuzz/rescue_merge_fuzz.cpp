// libFuzzer target: rescue's placement and merge of record copies, fed structured evidence
// (no file, no conversion: millions of inputs in minutes). An input is read as
//
//   byte 0       the readings (1 to 4), and in its top bit whether a count is given
//   byte 1       the given count (0 to 15), when it is
//   then, per reading:
//     byte       its take (0 to 3) in the low bits; bit 4: it read a count
//     2 bytes    the two count bytes (0 to 15 each), when it read them
//     byte       its copies (0 to 31)
//     per copy   3 bytes: the framer's record label (1 to 16); copy 1 or 2 (bit 0), whether the
//     check
//                passes (bit 1), a byte pattern (bits 2-7); the gap before the copy in
//                tenths of a copy's length (up to 25 copies missed)
//
// A copy's 64 bytes are a short pattern, so that readings often agree, and its check byte
// is the computed one when it passes and one off when not. The evidence is taken as any
// reading of a real take would give it: copies in the order of the tape, at pitches that
// a missed mark doubles. The merge must then hold its own promises: one verdict per record
// of the count in order, a summary that adds up, a verified record's bytes passing their
// check, a verdict's source a copy that exists, a placement for every copy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "rescue/merge.h"

namespace {

using namespace ddv::rescue;

// A copy's length on the tape, in samples at 44.1 kHz: 1 + 65 bytes of 8 cells of 32.
constexpr double kCopySamples = 66 * 8 * 32;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool left() const { return at_ < size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] void finding(const char* what, int number) {
  std::fprintf(stderr, "rescue_merge_fuzz: %s (%d)\n", what, number);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t head = in.next();
  // Tapes of up to 16 records: the merge works a record at a time over every copy, and
  // more records would only slow every input down, not reach other code.
  const int readingCount = 1 + (head & 3);
  std::optional<int> given;
  if ((head & 0x80) != 0) given = in.next() & 15;

  std::vector<Reading> readings;
  for (int r = 0; r < readingCount && in.left(); ++r) {
    Reading reading;
    const std::uint8_t about = in.next();
    reading.take = about & 3;
    reading.name = "reading " + std::to_string(r);
    reading.sampleRate = 44100;
    double at = 20000;
    if ((about & 0x10) != 0) {
      CountSeen count;
      count.first = in.next() & 15;
      count.second = in.next() & 15;
      count.endSample = at;
      reading.count = count;
    }
    const int copies = in.next() & 31;
    for (int c = 0; c < copies && in.left(); ++c) {
      CopySeen copy;
      copy.record = 1 + (in.next() & 15);
      const std::uint8_t flags = in.next();
      copy.copy = 1 + (flags & 1);
      for (std::size_t b = 0; b < copy.bytes.size(); ++b) {
        copy.bytes[b] = static_cast<std::uint8_t>((flags >> 2) * (b % 3 + 1));
      }
      copy.checkComputed = checkByteOf(copy.bytes);
      copy.checkRead =
          (flags & 2) != 0 ? copy.checkComputed : static_cast<std::uint8_t>(copy.checkComputed + 1);
      const int gapTenths = in.next();
      at += kCopySamples * (1 + gapTenths / 10.0);
      copy.where.startSample = at;
      copy.where.endSample = at + kCopySamples;
      copy.where.startSeconds = at / reading.sampleRate;
      copy.where.endSeconds = copy.where.endSample / reading.sampleRate;
      reading.copies.push_back(copy);
    }
    reading.takeSamples = at + kCopySamples;
    readings.push_back(reading);
  }

  const MergeResult merge = mergeReadings(readings, given);
  if (merge.placements.size() != readings.size()) finding("placements per reading", 0);
  for (std::size_t r = 0; r < readings.size(); ++r) {
    if (merge.used[r] && merge.placements[r].size() != readings[r].copies.size()) {
      finding("a placement per copy", static_cast<int>(r));
    }
  }
  if (given && static_cast<int>(merge.records.size()) != *given) finding("the given count", *given);
  const Summary& s = merge.summary;
  if (s.verified + s.conflict + s.unverified + s.missing !=
      static_cast<int>(merge.records.size())) {
    finding("a summary that adds up", static_cast<int>(merge.records.size()));
  }
  for (std::size_t i = 0; i < merge.records.size(); ++i) {
    const RecordVerdict& verdict = merge.records[i];
    if (verdict.number != static_cast<int>(i) + 1) finding("records in order", verdict.number);
    if (verdict.source) {
      const auto reading = static_cast<std::size_t>(verdict.source->reading);
      if (reading >= readings.size() ||
          static_cast<std::size_t>(verdict.source->copy) >= readings[reading].copies.size()) {
        finding("a source that exists", verdict.number);
      }
    } else if (verdict.status != Status::kMissing) {
      finding("a source for every record read", verdict.number);
    }
    if (verdict.status == Status::kVerified &&
        checkByteOf(verdict.bytes) != readings[static_cast<std::size_t>(verdict.source->reading)]
                                          .copies[static_cast<std::size_t>(verdict.source->copy)]
                                          .checkRead) {
      finding("a verified record that passes its check", verdict.number);
    }
  }
  return 0;
}
