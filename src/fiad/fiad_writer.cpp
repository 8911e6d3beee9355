// The save step: the FIAD file (fiad_format.h) under the name the user gives.
#include "fiad/fiad_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/output_file.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "run/record_events.h"
#include "run/screen_map.h"
#include "run/waveform_view.h"

namespace ddv {
namespace {

// Writes the FIAD file. Returns nothing when it is saved, else why not; an interrupt ends
// the run unsaved. The name of the recording itself (by the file it is, also through a
// link) and that of any other recording are refused, so that a slip of the keyboard
// cannot put the FIAD file in place of a tape's only recording.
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

// The records the file holds: all of them, or those read before the recording ended.
int recordsToSave(const State& s) {
  // A reading of a whole side has no record count (RECS is unbounded) and its record
  // number can run on past what FILEDAT holds: only those records can be saved.
  const int held = static_cast<int>((s.FILEDAT.size() - 1) / tape::kRecordBytes);
  if (s.CURRREC >= 1 && s.CURRREC <= s.RECS) return std::min(held, static_cast<int>(s.CURRREC) - 1);
  return static_cast<int>(std::min<double>(held, s.RECS));
}

std::string recordList(int first, int last) {
  if (first == last) return "record " + std::to_string(first) + " is";
  return "records " + std::to_string(first) + " to " + std::to_string(last) + " are";
}

// How a save ended: clean (status 0, nothing to say), or with the line that says what
// the file lacks; incomplete or kept against both checks, it is status 3.
ProgramEnd saveEnd(const State& s, int saved) {
  const RecordReads& reads = s.events.reads();
  std::string clauses = reads.damageClauses(saved);
  int status = reads.count(RecordRead::BothFailed, saved) > 0 ? kExitIncomplete : kExitDone;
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
  return ProgramEnd{status, clauses.empty() ? clauses : s.FILE + " saved" + clauses};
}

}  // namespace

std::string damageReport(const State& s) { return saveEnd(s, recordsToSave(s)).message; }

int buildFiadHeader(State& s, const std::string& name, float records) {
  const fiad::Header header = fiad::header(name, static_cast<std::size_t>(records));
  std::copy(header.begin(), header.end(), s.WAV.begin() + 1);
  return header[fiad::kSectorCountAt];
}

void SAVEFIAD(State& s, Platform& io) {
  io.input.close();
  if (s.GFX == 1) eraseWaveform(io);
  Console& con = io.console;
  screen::place(con, screen::kSaveHeading);
  con.print("--- SAVE to Fiad File ---");
  con.endLine();
  con.setColour(screen::kTextColour);
  con.print("ENTER FILE NAME TO SAVE.");
  con.endLine();
  con.print("Press <Enter> to Exit.");
  con.endLine();
  const int saved = recordsToSave(s);
  // A record the recording broke off in is not saved: the last sector ends in zeros.
  if (saved < s.RECS) {
    std::fill(s.FILEDAT.begin() + 1 + tape::kRecordBytes * saved, s.FILEDAT.end(), 0);
  }
  int sectors = 0;
  std::span<const std::uint8_t> header;
  std::span<const std::uint8_t> data;
  std::optional<std::string> failure;
  for (;;) {
    s.FILE = askQuestion(s, io, Question::SaveName, "->");
    if (s.FILE.empty()) {
      if (io.inputEnded()) {
        endProgram(kExitNothing, (failure ? *failure + "; " : std::string()) +
                                     "input ended at the output name; nothing saved");
      }
      endProgram(kExitDone);
    }
    // Two items, each placed by the print rule: a long name starts on a row of its own.
    con.print(" Saving ");
    con.print(s.FILE);
    con.endLine();
    sectors = buildFiadHeader(s, s.FILE, static_cast<float>(saved));
    header = {&s.WAV[1], fiad::kHeaderSize};
    data = {&s.FILEDAT[1], fiad::kSectorSize * static_cast<std::size_t>(sectors)};
    failure = writeFiadFile(s.recording, s.FILE, header, data);
    if (!failure) break;
    // A typo or a full disk must not cost the scan: say why and ask again.
    con.print("Not saved: " + *failure);
    con.endLine();
  }
  if (s.events.listening()) {
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    s.events.saved(s.FILE, file);
  }
  s.I = 1 + static_cast<std::int64_t>(fiad::kSectorSize) * sectors;
  con.print("Save Complete.");
  con.endLine();
  // A clean tape file says nothing more; damage is reported after the screen.
  throw saveEnd(s, saved);
}

}  // namespace ddv
