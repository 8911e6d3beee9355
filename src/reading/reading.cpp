/*
 * Runs the engine over one recording and turns the way it stopped into a result. The steps run
 * inside endOf(), so an endProgram() in one of them, the answers by rule included, becomes
 * result.end, while the state and the host's counters are still read out afterwards. Record
 * lookups then work on that state alone.
 */
#include "reading/reading.h"

#include <algorithm>
#include <string>

#include "demod/scan.h"
#include "formats/tape_format.h"
#include "platform/inputs.h"
#include "wav/header.h"
#include "wav/templates.h"

namespace ddv {

// bitDecided() holds bits only when there is an observer, so a batch that is not empty implies one
// and poll() can call this unchecked.
void ReadingHost::tellBits() {
  if (bitsHeld_ == 0) return;
  observer_->bitsDecided(std::span<const DecidedBit>(bits_.data(), bitsHeld_));
  bitsHeld_ = 0;
}

float ReadingHost::recordCount(State& s) {
  if (!rules_.count) {
    endProgram(kExitNothing, s.FILE + ": the record count reads " + std::to_string(s.FIAD[2]) +
                                 " and " + std::to_string(s.FIAD[3]) + "; nothing more read");
  }
  ++countsRuled_;
  return static_cast<float>(*rules_.count);
}

bool ReadingHost::keepBothBad(State& s) {
  if (!rules_.keepBothBad) {
    endProgram(kExitNothing, s.FILE + ": both copies of record " +
                                 std::to_string(static_cast<int>(s.CURRREC)) +
                                 " failed; nothing more read");
  }
  ++keptBothBad_;
  return true;
}

ReadingResult readRecording(const ReadingRequest& reading) {
  ReadingResult result;
  result.state = std::make_unique<State>();
  State& s = *result.state;
  s.wholeSide = reading.wholeSide;
  Inputs in(reading.templateFolder);
  in.templatesInCurrentFolder = reading.templateFolder.empty();
  in.recordingSource = reading.source;
  ReadingHost host(in.input, reading.rules, reading.observer, reading.watcher);
  TemplatesShown nothingShown;
  const std::optional<ProgramEnd> end = endOf([&] {
    startValues(s);
    GTDAT(s, in, nothingShown);
    openRecording(s, in, reading.recording);
    refuseUnreadable(s, in.input);
    prepareScan(s);
    // Bytes are numbered from 1: a 44-byte header and 1,000 data bytes make 1,044 the last.
    const std::int64_t last = kHeaderBytes + static_cast<std::int64_t>(s.DATASIZE);
    if (!scanRuns<false>(s, host, last)) s.I = last + 1;
    if (s.CURRREC < 1) {
      endProgram(kExitNothing, in.input.missing()
                                   ? s.FILE + ": no such file, nothing read"
                                   : s.FILE + ": no tape file found in the recording");
    }
  });
  // Done after endOf(), so that the last partial batch is told however the run ended.
  if (reading.observer != nullptr) host.tellBits();
  in.input.close();
  result.end = end.value_or(ProgramEnd{});
  result.countsRuled = host.countsRuled();
  result.keptBothBad = host.keptBothBad();
  return result;
}

bool ReadingResult::fileRead() const { return end.status == kExitDone && state->CURRREC >= 1; }

RecordBytes ReadingResult::record(int number) const {
  RecordBytes bytes{};
  // FILEDAT is used from index 1: with 64-byte records, record 3 starts at 129.
  const std::size_t first = tape::kRecordBytes * static_cast<std::size_t>(number - 1) + 1;
  // CURRREC itself counts as not taken: at 5, records 1 to 4 are given. A number below 1 stops
  // here, before its wrapped offset is used.
  if (number < 1 || static_cast<float>(number) >= state->CURRREC ||
      first + tape::kRecordBytes > state->FILEDAT.size()) {
    return bytes;
  }
  std::copy_n(state->FILEDAT.begin() + static_cast<std::ptrdiff_t>(first), bytes.size(),
              bytes.begin());
  return bytes;
}

int ReadingResult::recordsRecovered(std::span<const RecordBytes> truth) const {
  int recovered = 0;
  for (std::size_t k = 0; k < truth.size(); ++k)
    recovered += record(static_cast<int>(k) + 1) == truth[k] ? 1 : 0;
  return recovered;
}

}  // namespace ddv
