#pragma once
// Record events: what the scan decides about the tape file, told as it happens, for a
// caller that wants to see it without changing it (a rescue that merges takes, a live
// decoding, the account of damage after a save).
//
// The framer reports through its host (run/engine_host.h): the record count read, every
// record copy it finished (its 64 bytes, the check byte read and the one computed, the
// verdict, and where in the recording it began and ended), and every bit the demodulator
// decided. The run's RecordEvents (a field of the State) keeps the positions and the
// verdict on every record, and makes each event once for the host to pass on to its
// RecordObserver. Nothing an observer is told changes the run.
//
// Positions are byte numbers of the recording (byte number n is the file's byte n - 1; the
// samples start at 45). A copy begins at the first sample of its data mark's first bit
// and ends at the sample in which its check byte's last bit was decided.
//
// Events come at most once per byte of the tape file, never per sample; bits come in
// batches. The second copy of a record already taken is passed over by the framer without
// being stored; its bytes are gathered on the side, and reported, only while its host
// listens.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "formats/tape_format.h"

namespace ddv {

// What the framer did with one copy.
enum class CopyVerdict : std::uint8_t {
  Taken,       // it passed its check and became the record
  Failed,      // it failed its check (a first copy: the second is read in its place)
  PassedOver,  // the second copy of a record already taken: neither checked nor stored
};
std::string_view verdictText(CopyVerdict verdict);

// How the framer has read a record so far: the one verdict on a record, worked out from
// the copy events (RecordReads), that the damage line after a save and capture's live map
// both show.
enum class RecordRead : std::uint8_t {
  NotYet,      // no copy of it passed or failed both; its first copy may have failed
  FirstCopy,   // its first copy passed
  SecondCopy,  // its first copy failed, the second passed
  BothFailed,  // both copies failed; the run goes on with the second's bytes on the user's word
};
// "read from the second copy", "both copies failed, saved as read"; empty for the others.
std::string_view damageText(RecordRead read);

using RecordBytes = std::array<std::uint8_t, tape::kRecordBytes>;

// The two copies of the record count. When they differ the count is asked for next.
struct CountRead {
  std::uint8_t first = 0;   // the first copy on tape
  std::uint8_t second = 0;  // the second copy, which the program takes when they agree
  std::int64_t start = 0;   // the first sample of the data mark before them
  std::int64_t end = 0;     // the sample that completed the second copy
};

// One record copy, as the framer read it.
struct CopyRead {
  int record = 0;  // the record the framer took it for, from 1
  int copy = 0;    // 1 or 2, as the framer counts them
  RecordBytes bytes{};
  std::uint8_t checkRead = 0;      // the check byte on tape
  std::uint8_t checkComputed = 0;  // the sum of the 64 bytes modulo 256
  CopyVerdict verdict = CopyVerdict::Taken;
  std::int64_t start = 0;
  std::int64_t end = 0;
  // It began far later after the copy or count framed before it than the gap between two
  // copies lasts: a break in the recording (samples missing, a mark lost) came between, and
  // the framer may have taken it for another record's copy than it is.
  bool afterBreak = false;
  bool checks() const { return checkRead == checkComputed; }
};

// A bit the demodulator decided.
struct DecidedBit {
  std::int64_t start = 0;  // the first sample its window may hold: the one after the last bit
  std::int64_t end = 0;    // the sample whose window decided it
  float phase = 0;         // POL: 1 or -1 as the window was matched, 0 when all four were
  bool one = false;
  // How much nearer the window lay to the template of the bit taken than to the other, 0
  // (a tie) to 1: (other - taken) / (other + taken) of their distances.
  float clarity = 0;
  // A soft receiver's log-likelihood ratio (> 0: a 1; src/receiver), which a tool may add
  // across copies; NaN from the engine, whose windows give no calibrated value.
  float llr = std::numeric_limits<float>::quiet_NaN();
  bool soft() const { return llr == llr; }
};

// A listener. Every method has an empty default, so an observer names only what it wants.
class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  virtual void countRead(const CountRead&) {}
  virtual void copyRead(const CopyRead&) {}
  // The bits decided since the last batch, in order; the span is valid during the call only.
  virtual void bitsDecided(std::span<const DecidedBit>) {}
};

// The verdict on every record, from the copies the framer checked; it gives the line
// printed after a save.
class RecordReads final : public RecordObserver {
 public:
  void copyRead(const CopyRead& copy) override;
  RecordRead of(int record) const;
  // Whether the copy the record was taken from came after a break (CopyRead::afterBreak).
  bool afterBreak(int record) const;
  // How many of records 1..records were read so.
  int count(RecordRead read, int records) const;
  // How many of records 1..records were taken from a copy after a break.
  int afterBreaks(int records) const;
  // "; read from the second copy: records 2, 5; read after a break in the recording, its
  // bytes may be another record's: record 9; both copies failed, saved as read: record 6"
  // for records 1..records (a record read after a break is named there alone); empty when
  // every record was read from its first copy, in its place.
  std::string damageClauses(int records) const;

 private:
  std::array<RecordRead, tape::kMaxRecords + 2> reads_{};
  std::array<bool, tape::kMaxRecords + 2> afterBreak_{};
};

// The run's record events: the positions the framer's events carry, the verdict on every
// record, and each event made once, for the host to pass on.
class RecordEvents {
 public:
  const RecordReads& reads() const { return reads_; }

  // Positions: the next bit's window starts after byte number `at` (told whenever a bit
  // leaves no bits gathered); a data mark was framed (the copy or the count starts where
  // its first bit did).
  void nextBitAfter(std::int64_t at) { nextBit_ = at + 1; }
  void markFramed() { markStart_ = nextBit_; }

  const CountRead& countRead(std::uint8_t first, std::uint8_t second, std::int64_t end) {
    count_ = CountRead{first, second, markStart_, end};
    lastEnd_ = end;
    return count_;
  }
  // A copy the framer checked (Taken or Failed); the bytes are where it stored them.
  // `bitLength` is the cell's length in samples (BITLEN), for how long a gap lasts.
  const CopyRead& copyChecked(int record, int copy, std::span<const std::uint8_t> bytes,
                              std::uint8_t checkRead, std::uint8_t checkComputed,
                              CopyVerdict verdict, std::int64_t end, float bitLength);
  // A passed-over copy ended at byte number `end` (told whether or not anyone listens).
  void passedOverEnded(std::int64_t end) { lastEnd_ = end; }
  // A byte of a passed-over copy (place 1..64 its data, 65 its check byte), gathered only
  // while the host listens; the copy once its check byte came, else nothing.
  const CopyRead* passedOverByte(int place, std::uint8_t value, int record, std::int64_t at) {
    if (place <= tape::kRecordBytes) {
      side_[static_cast<std::size_t>(place - 1)] = value;
      return nullptr;
    }
    return &passedOverCopy(record, value, at);
  }

 private:
  // How much longer than the gap's zero bytes a copy may follow the one before it: the bit
  // length is measured at the first mark, and a tape's speed drifts a little.
  static constexpr int kBreakSlackBytes = 2;

  const CopyRead& passedOverCopy(int record, std::uint8_t checkRead, std::int64_t end);

  RecordReads reads_;
  std::int64_t nextBit_ = 0;
  std::int64_t markStart_ = 0;
  std::int64_t lastEnd_ = 0;  // where the last count or copy framed ended; 0: none yet
  CountRead count_;
  CopyRead copy_;
  RecordBytes side_{};  // the passed-over copy's bytes so far
};

}  // namespace ddv
