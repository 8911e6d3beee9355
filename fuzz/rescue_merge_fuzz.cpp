// libFuzzer target: rescue from the bits on: the framing of a side's bit stream with breaks
// in it (rescue/side_framer.h), the layout of each take's marks on the tape, the matching
// of files across takes and the merge of their records (rescue/side.h). No file, no
// conversion: millions of inputs in minutes. An input is a little program of what the
// bit streams hold, a byte an instruction:
//
//   0x00-0x3f  0 bits: (n & 0x3f) * 24 of them (a gap, or a leader when long)
//   0x40-0x7f  a record copy: its mark and 65 bytes, record (n & 15) + 1, passing its
//              check unless bit 4 is set
//   0x80-0x9f  a count: its mark and two count bytes, n & 15
//   0xa0-0xbf  noise: the next byte's 8 bits
//   0xc0-0xcf  a cut: the next (n & 15) * 40 bits are lost, the time goes on without them
//   0xd0-0xdf  a break: no bits for (n & 15) * 1000 samples (a quiet dropout)
//   0xe0-0xff  a new reading, of take (n & 3); bit 2 asks for a given count of 5; bit 3
//              makes it a soft reading (every bit with a ratio, some weak: noise's weakest)
//
// Every bit lasts 32 samples at 44.1 kHz. The framer must keep its promises (the marks in
// order, each within its bytes), and the rescue its own: every file's records in order, a
// summary that adds up, a source that exists for every record read, a verified record's
// bytes passing their check, a placement per copy, a record combined or repaired only from
// soft copies, a repair that names its flips.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "rescue/side.h"
#include "rescue/side_framer.h"

namespace {

using namespace ddv::rescue;

constexpr std::int64_t kCell = 32;

[[noreturn]] void finding(const char* what, int number) {
  std::fprintf(stderr, "rescue_merge_fuzz: %s (%d)\n", what, number);
  std::abort();
}

class Stream {
 public:
  explicit Stream(bool soft = false) : soft_(soft) {}
  // A bit, and how clearly it was read (noise's bits weakly).
  void bit(bool one, bool weak = false) {
    if (lost_ > 0) {
      --lost_;
      return;
    }
    ddv::DecidedBit b{at_ + 1, at_ + kCell, 1, one, one ? 0.6f : 0.5f};
    if (soft_) {
      // Ratios from 0.25 to 24, the weakest in noise, so that copies combine and repair.
      const float size = weak ? 0.25f + static_cast<float>(at_ / kCell % 7) * 0.25f
                              : 4 + static_cast<float>(at_ / kCell % 11) * 2;
      b.llr = one ? size : -size;
    }
    bits_.push_back(b);
    at_ += kCell;
  }
  void byte(std::uint8_t value, bool weak = false) {
    for (int b = 7; b >= 0; --b) bit(((value >> b) & 1) != 0, weak);
  }
  void lose(int bits) { lost_ += bits; }
  void pause(std::int64_t samples) { at_ += samples; }
  std::vector<ddv::DecidedBit> bits_;
  std::int64_t at_ = 1000;

 private:
  bool soft_;
  int lost_ = 0;
};

// The bytes of record `record`: a short pattern, so that takes often agree.
ddv::RecordBytes recordBytes(int record) {
  ddv::RecordBytes bytes;
  for (std::size_t b = 0; b < bytes.size(); ++b)
    bytes[b] = static_cast<std::uint8_t>(record * 37 + static_cast<int>(b) * (record % 3 + 1));
  return bytes;
}

// The framer's promises: the marks in the order they began, each ending after it began,
// with no more bytes than a copy holds and its count's end where its second byte ended.
void checkFraming(const std::vector<FramedMark>& marks) {
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const FramedMark& mark = marks[m];
    const int number = static_cast<int>(m);
    if (m > 0 && mark.start <= marks[m - 1].start) finding("marks in the order they began", number);
    if (mark.end <= mark.start) finding("a mark that ends after it began", number);
    if (mark.bytes < 0 || mark.bytes > kMarkBytes) finding("no more bytes than a copy", number);
    const bool counted = mark.bytes >= 2;
    if ((mark.countEnd != 0) != counted ||
        (counted && (mark.countEnd <= mark.start || mark.countEnd > mark.end)))
      finding("a count's end within its mark", number);
  }
}

Reading readingOf(const Stream& stream, int take, int index) {
  Reading reading;
  reading.take = take;
  reading.name = "reading " + std::to_string(index);
  reading.sampleRate = 44100;
  const std::vector<FramedMark> marks = frameBits(stream.bits_);
  checkFraming(marks);
  for (const FramedMark& mark : marks) {
    const Span where{static_cast<double>(mark.start), static_cast<double>(mark.end),
                     mark.start / reading.sampleRate, mark.end / reading.sampleRate};
    reading.copies.push_back(copySeen(mark, where, static_cast<double>(mark.countEnd)));
  }
  reading.takeSamples = static_cast<double>(stream.at_ + kCell);
  return reading;
}

void check(const SideFile& file) {
  const MergeResult& merge = file.merge;
  if (merge.placements.size() != file.pieces.size()) finding("placements per piece", file.number);
  for (std::size_t p = 0; p < file.pieces.size(); ++p) {
    if (merge.placements[p].size() != file.pieces[p].copies.size())
      finding("a placement per copy", file.number);
  }
  const Summary& s = merge.summary;
  if (s.verified + s.combined + s.repaired + s.conflict + s.unverified + s.missing !=
      static_cast<int>(merge.records.size()))
    finding("a summary that adds up", file.number);
  for (std::size_t i = 0; i < merge.records.size(); ++i) {
    const RecordVerdict& verdict = merge.records[i];
    if (verdict.number != static_cast<int>(i) + 1) finding("records in order", verdict.number);
    if (!verdict.source) {
      if (verdict.status != Status::kMissing)
        finding("a source for every record read", verdict.number);
      continue;
    }
    const auto piece = static_cast<std::size_t>(verdict.source->reading);
    if (piece >= file.pieces.size() ||
        static_cast<std::size_t>(verdict.source->copy) >= file.pieces[piece].copies.size())
      finding("a source that exists", verdict.number);
    const CopySeen& source =
        file.pieces[piece].copies[static_cast<std::size_t>(verdict.source->copy)];
    if (verdict.status == Status::kVerified &&
        (checkByteOf(verdict.bytes) != source.checkRead || verdict.agreeingCopies < 1))
      finding("a verified record that passes its check", verdict.number);
    const bool soft = verdict.status == Status::kCombined || verdict.status == Status::kRepaired;
    if (soft && (verdict.softCopies.empty() || verdict.confidence.size() != 64 ||
                 !(verdict.softOdds >= 0 && verdict.softOdds <= 1)))
      finding("a combined or repaired record from soft copies, with its odds", verdict.number);
    if (verdict.repair.has_value() != (verdict.status == Status::kRepaired) ||
        (verdict.repair && (verdict.repair->flipped.empty() || verdict.repair->candidates < 1)))
      finding("a repair that names its flips", verdict.number);
    if (!verdict.confidence.empty() && verdict.softCopies.empty())
      finding("confidence from soft values only", verdict.number);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<int, Stream>> streams(1);
  std::optional<int> given;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t op = data[i];
    Stream& s = streams.back().second;
    if (op < 0x40) {
      for (int k = 0; k < (op & 0x3f) * 24; ++k) s.bit(false);
    } else if (op < 0x80) {
      const ddv::RecordBytes bytes = recordBytes((op & 15) + 1);
      s.byte(0xff);
      for (const std::uint8_t b : bytes) s.byte(b);
      s.byte(static_cast<std::uint8_t>(checkByteOf(bytes) + ((op & 0x10) != 0 ? 1 : 0)));
    } else if (op < 0xa0) {
      s.byte(0xff);
      s.byte(op & 15);
      s.byte(op & 15);
    } else if (op < 0xc0) {
      s.byte(i + 1 < size ? data[++i] : 0, true);
    } else if (op < 0xd0) {
      s.lose((op & 15) * 40);
    } else if (op < 0xe0) {
      s.pause((op & 15) * 1000);
    } else if (streams.size() < 6) {
      streams.emplace_back(op & 3, Stream{(op & 8) != 0});
      if ((op & 4) != 0) given = 5;
    }
  }
  std::vector<Reading> readings;
  int takes = 1;
  for (std::size_t r = 0; r < streams.size(); ++r) {
    readings.push_back(readingOf(streams[r].second, streams[r].first, static_cast<int>(r)));
    takes = std::max(takes, streams[r].first + 1);
  }
  const Side side = findFiles(readings, takes, given);
  for (const SideFile& file : side.files) check(file);
  return 0;
}
