#pragma once
// The signal under the copies that fail their check, kept while a reading runs (no second
// pass over the take), for the page's close view of a damaged record: the converter's
// input samples under a copy and every bit decided there with its window. Only copies
// that fail, and at most kMostCopies a reading: a clean side keeps nothing, a damaged one
// about 25 KB a copy (17,000 samples and 528 bits at 44.1 kHz). From the bits of the
// copies that pass it measures the deck's flutter.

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

  // Every bit decided, in order, before the framer is told it.
  void bit(const DecidedBit& bit);
  // A copy's mark, whole, whose copy fails its check: its signal is kept.
  void keep(const FramedMark& mark);

  // A copy's mark, whole, whose copy passes: how steadily its bytes came is measured.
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

  // The samples served last, by offset (byte number - 1): more than a block of the input
  // file and a copy's length at the rate of a prepared reading.
  static constexpr std::size_t kRing = 1 << 18;
  // The bits decided last: more than a copy's 528.
  static constexpr std::size_t kBits = 1024;
  ByteSource* source_ = nullptr;
  std::string path_;
  InputFile file_;  // opened when a copy is kept
  std::vector<std::uint8_t> ring_;
  std::uint64_t served_ = 0;  // the offset after the last byte served
  std::vector<DecidedBit> bits_;
  std::size_t bitCount_ = 0;  // bits told in all
  std::vector<std::pair<std::int64_t, CopySignal>> kept_;
  double flutterSquares_ = 0;  // of the bytes' deviations from their copy's mean
  std::size_t flutterBytes_ = 0;
};

}  // namespace ddv::rescue
