// The save step: the FIAD file (fiad_format.h) under the name the user gives.
#include "fiad/fiad_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/output_file.h"
#include "platform/signals.h"
#include "run/record_events.h"

namespace ddv {

std::optional<std::string> writeFiadFile(const std::string& recording, const std::string& name,
                                         std::span<const std::uint8_t> header,
                                         std::span<const std::uint8_t> data) {
  try {
    checkOutputs({recording}, {{name, "", "the FIAD file"}}, false, Dash::Name, false);
  } catch (const OutputRefused& e) {
    return std::string(e.what());
  }
  try {
    OutputFile out(name);
    out.write(header);
    out.write(data);
    if (interruptRequested()) throwInterrupt();
    out.commit();
  } catch (const OutputError& e) {
    if (interruptRequested()) throwInterrupt();
    return e.what();
  }
  return std::nullopt;
}

int recordsToSave(const State& s) {
  // A reading of a whole side has no record count (RECS is unbounded) and its record
  // number can run on past what FILEDAT holds: only those records can be saved.
  const int held = static_cast<int>((s.FILEDAT.size() - 1) / tape::kRecordBytes);
  if (s.CURRREC >= 1 && s.CURRREC <= s.RECS) return std::min(held, static_cast<int>(s.CURRREC) - 1);
  return static_cast<int>(std::min<double>(held, s.RECS));
}

namespace {

std::string recordList(int first, int last) {
  if (first == last) return "record " + std::to_string(first) + " is";
  return "records " + std::to_string(first) + " to " + std::to_string(last) + " are";
}

}  // namespace

ProgramEnd saveEnd(const State& s, const std::string& name, int saved) {
  const RecordReads& reads = s.events.reads();
  std::string clauses = reads.damageClauses(saved);
  // Kept against both checks, or taken after a break where it may be another record's.
  int status = reads.count(RecordRead::BothFailed, saved) > 0 || reads.afterBreaks(saved) > 0
                   ? kExitIncomplete
                   : kExitDone;
  const int count = static_cast<int>(s.RECS);
  if (saved < count) {
    clauses += "; the recording ended before record " + std::to_string(saved + 1) + ": " +
               recordList(saved + 1, count) + " missing";
    status = kExitIncomplete;
  }
  if (count == 0) {
    clauses +=
        "; the record count read as 0, so only the header was saved (the count may come "
        "from a false data mark)";
    status = kExitIncomplete;
  }
  if (!clauses.empty() && s.format.otherRate()) clauses += rateAdvice(s.recording, s.format);
  return ProgramEnd{status, clauses.empty() ? clauses : name + " saved" + clauses};
}

std::string damageReport(const State& s) { return saveEnd(s, s.FILE, recordsToSave(s)).message; }

std::vector<std::uint8_t> fiadFileOf(const State& s, const std::string& name) {
  const auto bytes = tape::kRecordBytes * static_cast<std::size_t>(recordsToSave(s));
  return fiad::fileBytes(name, std::span<const std::uint8_t>(&s.FILEDAT[1], bytes));
}

int buildFiadHeader(State& s, const std::string& name, float records) {
  const fiad::Header header = fiad::header(name, static_cast<std::size_t>(records));
  std::copy(header.begin(), header.end(), s.WAV.begin() + 1);
  return header[fiad::kSectorCountAt];
}

}  // namespace ddv
