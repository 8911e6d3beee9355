#pragma once
// What the readings of the takes saw: the raw material of a rescue. Every reading of a
// take yields the two record-count bytes and every record copy it framed, each with
// its bytes, its check byte and where it lies in the take.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/tape_format.h"
#include "rescue/copy_signal.h"
#include "run/record_events.h"

namespace ddv::rescue {

using ddv::RecordBytes;
using tape::checkByteOf;
using tape::kRecordBytes;

// A bit's log-likelihood ratio (> 0: a 1), as a soft reading gives it (the receiver,
// receiver/receiver.h), kept in a byte: steps of a quarter, up to 31.75 either way. A bit
// read that clearly is wrong less than once in 10^13: a larger ratio adds nothing.
using PackedLlr = std::int8_t;
inline constexpr float kLlrStep = 0.25f;
inline PackedLlr packLlr(float llr) {
  const float steps = std::clamp(llr / kLlrStep, -127.0f, 127.0f);
  return static_cast<PackedLlr>(steps < 0 ? steps - 0.5f : steps + 0.5f);
}
inline float unpackLlr(PackedLlr packed) { return static_cast<float>(packed) * kLlrStep; }
// The bits after a copy's mark: its 64 data bytes and the check byte.
inline constexpr int kCopyBits = 8 * (kRecordBytes + 1);
// A copy from the start of its mark to the end of its check byte, in bit cells.
inline constexpr double kCopyCells = 8.0 * tape::kCopyBytes;
// A copy's gap of zero bytes, less what noise takes of it: a mark after this many 0 bits
// is surely a copy's (or a count's), where a false mark in a copy's data rarely has it.
inline constexpr int kGapZeros = 4 * tape::kCopyGapBytes;

// A stretch of a take, in samples of the take's own timeline (as its file holds them,
// before any resampling or change of speed) and in seconds.
struct Span {
  double startSample = 0;
  double endSample = 0;
  double startSeconds = 0;
  double endSeconds = 0;
};

// One data mark a reading framed, with the 65 bytes after it (rescue/side_framer.h): a
// record copy, a tape file's count (its first two bytes), or a false mark that noise or a
// break made. Which it is follows from where it lies (rescue/alignment.h). `record` and
// `copy` are its place on the tape once the alignment has found one (0 before).
struct CopySeen {
  int record = 0;  // from 1
  int copy = 0;    // 1 or 2
  RecordBytes bytes{};
  std::uint8_t checkRead = 0;
  std::uint8_t checkComputed = 0;
  Span where;                        // from the start of its data mark to the end of its check byte
  double countEnd = 0;               // where its second byte ends, in samples of the take
  int zerosBefore = 0;               // 0 bits in a row before its mark
  int bytesRead = kRecordBytes + 1;  // fewer where the reading's bit stream broke
  // Per byte (the 64, then the check byte): how clearly its least clear bit was decided,
  // 0 (a tie) to 255.
  std::array<std::uint8_t, kRecordBytes + 1> clarity{};
  // A soft reading's copy: every bit's log-likelihood ratio, the 64 data bytes and the
  // check byte, most significant bit first (kCopyBits, fewer where the bit stream broke);
  // empty for the other readings.
  std::vector<PackedLlr> llrs;

  bool whole() const { return bytesRead == kRecordBytes + 1; }
  bool soft() const { return llrs.size() == kCopyBits; }
  bool passes() const { return whole() && checkRead == checkComputed; }
};

// The record count as one reading read it: both copies on the tape.
struct CountSeen {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  double startSample = 0;  // where the data mark before it starts, in the take's samples
  double endSample = 0;    // where the second count byte ends
  double startSeconds = 0;
  int zerosBefore = 0;  // 0 bits in a row before its mark: the leader
};

// Everything one reading of one take saw: of a whole side, every count and every copy in
// the order the framer took them; of one tape file (a piece of a reading, see side.h),
// its count if the take holds it and its copies.
struct Reading {
  int take = 0;                    // index of the take, in the order given
  std::string name;                // which reading: "as recorded", "prepared", "left channel", ...
  double sampleRate = 0;           // of the take
  double copyPitch = 0;            // a piece's: samples from one copy to the next, as laid out
  double takeSamples = 0;          // the take's length, in its samples
  std::optional<CountSeen> count;  // a piece's: the count of its tape file
  std::vector<CountSeen> counts;   // a whole reading's: the counts of the files found, in order
  // A whole reading's: every data mark it framed, in the order they begin; a piece's: the
  // copies placed in its tape file.
  std::vector<CopySeen> copies;
  // Why the reading saw nothing, when it failed (the take could not be opened, held no
  // signal); what it could not read past, and the samples read as 0 (prepared readings).
  std::string failure;
  std::string damage;
  double damagedAt = -1;
  std::size_t nonFinite = 0;
  // A prepared reading's view of the take as a whole, for the page: the stretches prep
  // let through as tape, and the take's level, a peak every `secondsPerPeak`.
  std::vector<Span> tape;
  std::vector<float> peaks;
  double secondsPerPeak = 0;
  // A prepared reading's pulse image of the take (CSW, prep/pulse_image.h), shared by its
  // pieces; null when it took no edge.
  std::shared_ptr<const std::vector<std::uint8_t>> pulseImage;
  // A whole reading's: the signal under its first copies that fail their check
  // (rescue/signal_keeper.h), for the page, and the flutter its copies that pass show.
  std::vector<CopySignal> signals;
  std::optional<double> flutter;
  // A prepared reading's: the channel or mix prep took ("channel 1", "mix"), and which way
  // the tape's signal first went (+1 a rise, -1 a fall, 0 no tape found).
  std::string channel;
  int polarity = 0;
};

}  // namespace ddv::rescue
