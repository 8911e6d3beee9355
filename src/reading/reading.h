#pragma once
// A reading: the engine over a recording without a person, for the tools (rescue's
// readings, capture's live decoding, the template tools, prep's measurements, the
// converter's look past its save). The recording comes from a file or a byte source (a
// pipe, a stream being prepared or recorded), the templates from a given folder; the two
// questions the scan can ask are answered by rule; nothing is shown and nothing saved.
//
//   ReadingRequest reading;
//   reading.templateFolder = "/usr/share/deduvidiro";
//   reading.recording = "/tmp/take1.wav";          // or a name, with reading.source = &stream
//   reading.observer = &evidence;                  // counts, copies, bits
//   const ReadingResult result = readRecording(reading);
//
// What the engine decides goes to a RecordObserver: every count and copy as it is framed,
// and every bit, in batches (once a block of 4096 samples, and at the end), with the byte
// numbers of its window and its phase. That is the shape a reading gives whatever decides
// the bits: another receiver of the recording (src/receiver) gives a tool the same.
//
// Each call has its own State and services, so readings may run in parallel threads when
// their names are absolute (the current folder is the process's).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/recording_format.h"
#include "platform/byte_source.h"
#include "platform/input_file.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "run/engine_host.h"
#include "run/record_events.h"
#include "run/state.h"

namespace ddv {

// How a reading answers the questions the scan can ask.
struct ReadingRules {
  // The record count to go on with when its two copies differ (asked of one file only; a
  // side goes on past every count): 0 to 255, or none to end the reading there.
  std::optional<int> count;
  // Both copies of a record failed: go on with the second copy's bytes, or end the reading.
  bool keepBothBad = true;
};

struct ReadingRequest {
  // The four template files, from this folder only; empty: from the current folder, then
  // the installed data folder, as the converter takes them.
  std::filesystem::path templateFolder;
  // The recording's file, or the name of what `source` serves.
  std::string recording;
  ByteSource* source = nullptr;  // the recording's bytes, instead of the named file
  // Every tape file of the recording (State::wholeSide), or, as the converter reads, the
  // first only: the reading then ends once its records are dealt with.
  bool wholeSide = true;
  ReadingRules rules;
  RecordObserver* observer = nullptr;  // told the counts, copies and bits, if given
  BitWatcher* watcher = nullptr;       // told every matched window and bit, if given
};

struct ReadingResult {
  // Status 0 at the recording's end (or, for one file, once its records are dealt with);
  // 2 with the reason when it held no tape file or a rule ended it; how else it ended (the
  // end of a stream, an interrupt, a file that could not be read) as it ended.
  ProgramEnd end;
  std::unique_ptr<State> state;  // as the reading left it
  int countsRuled = 0;           // times the record count was taken from the rules
  int keptBothBad = 0;           // records kept from two bad copies

  // Whether a tape file was read through to its records' end or the recording's, as the
  // converter would have saved it.
  bool fileRead() const;
  // Record `number` (from 1) as the reading took it: zeros for one it did not take (never
  // reached, or broken off by the recording's end).
  RecordBytes record(int number) const;
  // How many of `truth` (record 1 first) the reading took with exactly their bytes.
  int recordsRecovered(std::span<const RecordBytes> truth) const;
};

ReadingResult readRecording(const ReadingRequest& reading);

// The engine's host for a reading: no screen, the questions by rule, the record events and
// bits to the observer.
class ReadingHost {
 public:
  ReadingHost(InputFile& input, const ReadingRules& rules, RecordObserver* observer = nullptr,
              BitWatcher* watcher = nullptr)
      : input_(input), rules_(rules), observer_(observer), watcher_(watcher) {}
  ReadingHost(const ReadingHost&) = delete;
  ReadingHost& operator=(const ReadingHost&) = delete;

  int countsRuled() const { return countsRuled_; }
  int keptBothBad() const { return keptBothBad_; }
  // Tells the observer the bits not told yet.
  void tellBits();

  InputFile& input() { return input_; }
  void poll() {
    if (interruptRequested()) throwInterrupt();
    tellBits();
  }
  void phraseShown(const State&) {}
  void volumeMeasured(const State& s) {
    if (watcher_ != nullptr) watcher_->volumeMeasured(s.MAXAABS);
  }
  bool watchesWindows() const { return watcher_ != nullptr; }
  void windowMatched(const MatchedWindow& window) { watcher_->matched(window); }
  void bitDecided(State& s, bool one) {
    if (watcher_ != nullptr) {
      settleSampleFields(s);
      watcher_->decided(s, one);
    }
    if (observer_ != nullptr) {
      bits_[bitsHeld_++] = DecidedBit{lastBitEnd_ + 1, s.I, s.POL, one, bitClarity(s, one)};
      if (bitsHeld_ == bits_.size()) tellBits();
    }
    lastBitEnd_ = s.I;
  }
  void byteAssembled(const State&, std::string_view) {}
  void byteFramed(const State&) {}
  bool listening() const { return observer_ != nullptr; }
  void countRead(const CountRead& count) {
    if (observer_ != nullptr) observer_->countRead(count);
  }
  void copyRead(const CopyRead& copy) {
    if (observer_ != nullptr) observer_->copyRead(copy);
  }
  float recordCount(State& s);
  bool keepBothBad(State& s);
  void progressStep(State&) {}
  void sampleShown(State&) {}
  void samplesShown(State&, const std::uint8_t*, std::size_t) {}

 private:
  InputFile& input_;
  ReadingRules rules_;
  RecordObserver* observer_;
  BitWatcher* watcher_;
  int countsRuled_ = 0;
  int keptBothBad_ = 0;
  // The bits decided since the observer was last told: a block's worth at most.
  std::array<DecidedBit, 256> bits_{};
  std::size_t bitsHeld_ = 0;
  std::int64_t lastBitEnd_ = kFirstSampleByte - 1;
};

static_assert(EngineHost<ReadingHost>);

}  // namespace ddv
