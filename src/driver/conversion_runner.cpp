#include "driver/conversion_runner.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "driver/driver.h"
#include "formats/recording_format.h"
#include "formats/tape_format.h"
#include "reading/reading.h"
#include "screen/screen_map.h"
#include "screen/status_screen.h"
#include "wav/header.h"

namespace ddv {
namespace {

void dialogue(State& s, ConverterHost& host) {
  Console& con = host.io.console;
  con.clear();
  for (int row = 1; row < screen::kDialogueTitleRow; ++row) con.endLine();
  con.setColour(screen::kTitleColour);
  con.print(screen::kTitle);
  con.endLine();
  con.setColour(screen::kTextColour);
  con.print("Enter (.WAV) File to load");
  con.endLine();
  con.print("Press <enter> to Exit.");
  con.endLine();
  s.FILE = host.ask(s, Question::RecordingName, "->");
  if (s.FILE.empty()) endProgram(kExitDone);
  s.FILE = recordingName(s.FILE);
  con.endLine();
  s.A = host.ask(s, Question::Waveform, "Display Wave ( Y / N ):");
  if (wantsWaveform(s.A)) s.GFX = 1;
  con.endLine();
  con.print(" Loading ");  // two items, each placed by the print rule
  con.print(s.FILE);
  con.endLine();
}

// Why a scan that found no tape file saved nothing, for standard error.
std::string unfinishedReason(const State& s, const Platform& io) {
  if (io.input.missing()) return s.FILE + ": no such file, nothing converted";
  std::string reason = s.FILE + ": no tape file found in the recording; nothing saved";
  if (s.format.otherRate()) reason += rateAdvice(s.FILE, s.format);
  return reason;
}

// After a save: when the recording goes on with another tape file, the end line says where
// it starts and how to read every file. A copy of the scan goes on from where it saved,
// reading as a side does, to the next file's count, as a reading with nobody listening
// that stops at two bad copies: nothing the run shows or tells changes. Only a recording
// read from a regular file is looked through again (a FIFO's bytes are gone).
void lookOn(const State& s, const Platform& io, ProgramEnd& end) {
  if (s.wholeSide || io.recordingSource != nullptr || s.savedAt == 0 || s.FILE.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_regular_file(s.recording, error)) return;
  InputFile input;
  ReadingRules rules;
  rules.keepBothBad = false;
  ReadingHost quiet(input, rules);
  auto look = std::make_unique<State>(s);
  look->events = RecordEvents{};
  look->GFX = 0;
  look->wholeSide = true;
  look->lookingOn = true;
  look->CURRREC = 0;
  look->RECS = 1;
  const std::int64_t last = kHeaderBytes + static_cast<std::int64_t>(s.DATASIZE);
  bool looked = true;
  try {
    input.open(s.recording);
    if (s.savedAt <= last) scanRuns<false>(*look, quiet, last, s.savedAt);
  } catch (...) {
    // The look is only a hint: whatever stops it (two bad copies, a read that fails)
    // leaves the saved file's ending as it was.
    looked = false;
  }
  input.close();
  if (!looked || !(look->CURRREC > look->RECS) || s.format.rate == 0) return;
  // The count ends three bytes (of eight bits) after its data mark began.
  const double at =
      static_cast<double>(look->savedAt - kFirstSampleByte -
                          8 * tape::kCountBytes * static_cast<std::int64_t>(look->BITLEN)) /
      s.format.rate;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::max(0.0, at));
  end.message = (end.message.empty() ? s.FILE + " saved" : end.message) +
                "; the recording goes on: another tape file starts at " + seconds +
                " s; every file: " + rescueCommand(s.recording, s.FILE);
}

void convert(State& s, ConverterHost& host) {
  Platform& io = host.io;
  startValues(s);
  GTDAT(s, io, host.templatesShown());
  dialogue(s, host);
  openRecording(s, io, s.FILE);
  printSizeLine(s, io.console);
  refuseUnreadable(s, io.input);

  beginScan(s, host);
  try {
    if (s.GFX == 1) {
      scanSamples<true>(s, host);
    } else {
      scanSamples<false>(s, host);
    }
  } catch (ProgramEnd& end) {
    if (end.status == kExitDone || end.status == kExitIncomplete) lookOn(s, io, end);
    throw;
  }
  io.input.close();
  // The recording ended before the last record: what was read is still worth saving.
  if (s.CURRREC >= 1) SAVEFIAD(s, host);
  endProgram(kExitNothing, unfinishedReason(s, io));
}

}  // namespace

void beginScan(State& s, ConverterHost& host) {
  Console& con = host.io.console;
  setupStatusScreen(s, host.io);
  prepareScan(s);
  preparePlot(s);
  screen::place(con, screen::kStatusLine);
  con.print("Status: Locating File sync");
  con.endLine();
}

ProgramEnd runConversion(State& s, ConverterHost& host) {
  Platform& io = host.io;
  const std::optional<ProgramEnd> end = endOf([&] { convert(s, host); });
  io.input.close();
  io.display().finish(io.screen());
  return end.value_or(ProgramEnd{kExitError, "unforeseen failure: the conversion returned", true});
}

}  // namespace ddv
