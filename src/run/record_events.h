#pragma once
// Record events: what the scan decides about the tape file, told as it happens, for a
// caller that wants to see it without changing it (a rescue that merges takes, a live
// decoding, the account of damage after a save).
//
// The framer reports through the run's RecordEvents (a field of the State): the record
// count read, every record copy it finished (its 64 bytes, the check byte read and the one
// computed, the verdict, and where in the recording it began and ended), every question
// with its answer, and the file saved. A caller listens by passing a RecordObserver to the
// conversion runner. Nothing an observer is told changes the run.
//
// Positions are byte numbers of the recording (byte number n is the file's byte n - 1; the
// samples start at 45). A copy begins at the first sample of its data mark's first bit
// and ends at the sample in which its check byte's last bit was decided.
//
// Events come at most once per byte of the tape file, never per sample. The second copy of
// a record already taken is passed over by the framer without being stored; its bytes are
// gathered on the side, and reported, only while an observer listens.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/tape_format.h"

namespace ddv {

struct State;
struct Platform;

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

// The questions the program asks.
enum class Question : std::uint8_t {
  RecordingName,  // "Enter (.WAV) File to load"
  Waveform,       // "Display Wave ( Y / N )"
  RecordCount,    // the two count copies differ: the count to go on with
  TwoBadCopies,   // both copies of a record failed: go on (Y) or stop
  SaveName,       // the output file's name
};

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
  bool checks() const { return checkRead == checkComputed; }
};

// A question and the answer the program took (up to its first comma, leading blanks
// dropped; empty at the end of the input).
struct Answer {
  Question question = Question::RecordingName;
  std::string text;
  bool inputEnded = false;
  std::int64_t at = 0;  // the byte number of the scan when it was asked (0 before the scan)
};

// The FIAD file as it was written.
struct FileSaved {
  std::string name;
  std::span<const std::uint8_t> file;  // header and sectors; valid during the call only
};

// A listener. Every method has an empty default, so an observer names only what it wants.
class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  virtual void countRead(const CountRead&) {}
  virtual void copyRead(const CopyRead&) {}
  virtual void answered(const Answer&) {}
  virtual void saved(const FileSaved&) {}
};

// The verdict on every record, from the copies the framer checked; it gives the line
// printed after a save.
class RecordReads final : public RecordObserver {
 public:
  void copyRead(const CopyRead& copy) override;
  RecordRead of(int record) const;
  // How many of records 1..records were read so.
  int count(RecordRead read, int records) const;
  // "; read from the second copy: records 2, 5; both copies failed, saved as read:
  // record 6" for records 1..records; empty when every record was read from its first copy.
  std::string damageClauses(int records) const;

 private:
  std::array<RecordRead, tape::kMaxRecords + 2> reads_{};
};

// The run's event hub: the scan reports here; the record verdicts always hear it, the
// caller's observer when there is one.
class RecordEvents {
 public:
  void listen(RecordObserver* observer) { observer_ = observer; }
  bool listening() const { return observer_ != nullptr; }
  const RecordReads& reads() const { return reads_; }
  Question asking() const { return asking_; }  // the question being asked, for a script
  // Whether it is the question answered last, asked again at the same byte number: the
  // answer was refused (a count that is no count, a name that could not be saved under).
  bool askedAgain() const { return askedAgain_; }

  // Positions: the next bit's window starts after byte number `at` (told whenever a bit
  // leaves no bits gathered); a data mark was framed (the copy or the count starts where
  // its first bit did).
  void nextBitAfter(std::int64_t at) { nextBit_ = at + 1; }
  void markFramed() { markStart_ = nextBit_; }

  void countRead(std::uint8_t first, std::uint8_t second, std::int64_t end);
  // A copy the framer checked (Taken or Failed); the bytes are where it stored them.
  void copyChecked(int record, int copy, std::span<const std::uint8_t> bytes,
                   std::uint8_t checkRead, std::uint8_t checkComputed, CopyVerdict verdict,
                   std::int64_t end);
  // A byte of a passed-over copy (place 1..64 its data, 65 its check byte).
  void passedOverByte(int place, std::uint8_t value, int record, std::int64_t at) {
    if (observer_ == nullptr) return;
    if (place <= tape::kRecordBytes) {
      side_[static_cast<std::size_t>(place - 1)] = value;
    } else {
      passedOverCopy(record, value, at);
    }
  }
  // A question is being asked at byte number `at` (0 before the scan).
  void asked(Question question, std::int64_t at) {
    askedAgain_ = answers_ > 0 && question == lastAnswer_.question && at == lastAnswer_.at;
    asking_ = question;
  }
  void answered(const Answer& answer);
  void saved(const std::string& name, std::span<const std::uint8_t> file);

 private:
  void passedOverCopy(int record, std::uint8_t checkRead, std::int64_t end);

  RecordObserver* observer_ = nullptr;
  RecordReads reads_;
  Question asking_ = Question::RecordingName;
  bool askedAgain_ = false;
  int answers_ = 0;
  Answer lastAnswer_;
  std::int64_t nextBit_ = 0;
  std::int64_t markStart_ = 0;
  RecordBytes side_{};  // the passed-over copy's bytes so far
};

// Asks a question of the run (the prompt as Platform::askText shows it) and reports it and
// its answer; returns the answer.
std::string askQuestion(State& s, Platform& io, Question question, std::string_view prompt);

}  // namespace ddv
