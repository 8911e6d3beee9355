#pragma once
// The signal under the copies that fail their check, kept while a reading runs (no second
// pass over the take), for the page's close view of a damaged record: the converter's
// input samples under a copy and every bit decided there with its window. Only copies
// that fail, and at most kMostCopies a reading: a clean side keeps nothing, a damaged one
// about 25 KB a copy (17,000 samples and 528 bits at 44.1 kHz). From the bits of the
// copies that pass it measures the deck's flutter.
//
// Asked for records (--close-view), it keeps the signal under their copies too, passing or
// not, at most kMostAsked copies a reading. A reading cannot know the side's files: it
// reckons where a copy lies from the marks that follow a leader (a file's count) and the
// copies' pitch, and keeps every copy within a slot of an asked record's in the first
// file + 1 files it saw begin; which of them are the record's copies is told once the side
// is laid out. Copies before the first count a reading saw (a take that starts inside a
// file) are reckoned to none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_source.h"
#include "platform/input_file.h"
#include "rescue/copy_signal.h"
#include "rescue/side_framer.h"
#include "run/record_events.h"

namespace ddv::rescue {

class SignalKeeper final : public ByteSource {
 public:
  static constexpr std::size_t kMostCopies = 64;
  static constexpr std::size_t kMostAsked = 64;

  // The converter reads its input through the keeper, from `source` (a prepared reading).
  explicit SignalKeeper(ByteSource& source);
  // The converter reads the recording file `path` itself (a take already in its form): the
  // samples under a copy are read from the file as the copy is found.
  explicit SignalKeeper(const std::string& path);
  // The reading gives the keeper its input itself (serve): the second receiver, whose input
  // is no converter's.
  SignalKeeper();

  // Input bytes at `offset` (byte number - 1), as the reading's bits count them.
  void serve(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override;

  // The records whose copies' signal is kept whether they pass or not.
  void ask(std::vector<RecordAddress> records) { asked_ = std::move(records); }

  // Every bit decided, in order, before the framer is told it.
  void bit(const DecidedBit& bit);
  // A mark after a leader: a tape file's count, where the copies after it are reckoned from.
  void leader(const FramedMark& mark);
  // A copy's mark, whole, whose copy fails its check: its signal is kept.
  void keep(const FramedMark& mark);

  // A copy's mark, whole, whose copy passes: how steadily its bytes came is measured, and
  // its signal kept when it may be an asked record's.
  void passed(const FramedMark& mark);

  // The signal kept of the mark that began at byte number `markStart`, taken out.
  std::optional<CopySignal> take(std::int64_t markStart);

  // How the speed wavered from byte to byte within the copies that passed (flutter): the
  // RMS of each byte's time against its copy's mean, as a share; none when no copy passed.
  // Whole samples and the demodulator's own jitter put a floor under it (about 0.3 % at
  // 32 samples a cell).
  std::optional<double> flutter() const;

 private:
  bool samples(std::int64_t first, std::int64_t last, std::vector<std::uint8_t>& into);
  // Keeps the signal under the copy of `mark`; false when it is no longer at hand.
  bool hold(const FramedMark& mark);
  // Reckons the slot of the copy of `mark` in its file; whether it may be an asked record's.
  bool placeAsked(const FramedMark& mark);

  // The samples served last, by offset (byte number - 1): more than a block of the input
  // file and a copy's length at the rate of a prepared reading, and more than the second
  // receiver serves before it tells the bits there (a block of 65,536 samples, then 2048
  // cells and more it holds: about 200,000 samples). Those served more than a ring past
  // kBehind before the newest bit's are not kept: where the signal stops (the gap between
  // two files) the receiver tells its last cells only once the next file's come, so the
  // ring keeps the copies they lie in rather than the gap's hiss.
  static constexpr std::size_t kRing = 1 << 19;
  static constexpr std::uint64_t kBehind = 1 << 16;  // more than kBits cells of 48 samples
  // The bits decided last: more than a copy's 528.
  static constexpr std::size_t kBits = 1024;
  ByteSource* source_ = nullptr;
  std::string path_;
  InputFile file_;  // opened when a copy is kept
  std::vector<std::uint8_t> ring_;
  std::uint64_t stored_ = 0;  // the offset after the last byte kept in the ring
  std::uint64_t floor_ = 0;   // kBehind before the newest bit's first sample
  // Bytes served but not kept, [from, to), in order, while the ring may still hold older
  // bytes in their places.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped_;
  std::vector<DecidedBit> bits_;
  std::size_t bitCount_ = 0;  // bits told in all
  std::vector<std::pair<std::int64_t, CopySignal>> kept_;
  std::size_t failedKept_ = 0;  // of them, of copies that failed and were kept for that
  std::size_t askedKept_ = 0;   // of them, kept as an asked record's
  std::vector<RecordAddress> asked_;
  // Where the copies are reckoned from: the files begun (after a leader) so far, whether a
  // copy followed the last count, and the last count or copy and the copy's slot.
  int files_ = 0;
  bool copySinceCount_ = false;
  std::int64_t anchor_ = 0;
  std::optional<int> anchorSlot_;  // none: the anchor is a count
  double flutterSquares_ = 0;      // of the bytes' deviations from their copy's mean
  std::size_t flutterBytes_ = 0;
};

}  // namespace ddv::rescue
