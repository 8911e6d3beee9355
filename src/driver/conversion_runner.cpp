#include "driver/conversion_runner.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "demod/sample_run.h"
#include "driver/driver.h"
#include "run/screen_map.h"

namespace ddv {
namespace {

void dialogue(State& s, Platform& io) {
  Console& con = io.console;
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
  s.FILE = askQuestion(s, io, Question::RecordingName, "->");
  if (s.FILE.empty()) endProgram(kExitDone);
  s.FILE = recordingName(s.FILE);
  con.endLine();
  s.A = askQuestion(s, io, Question::Waveform, "Display Wave ( Y / N ):");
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

// A recording the decoder would misread ends the run before its scan.
void refuseUnreadable(State& s, Platform& io) {
  if (s.format.readable()) return;
  io.input.close();
  endProgram(kExitNothing, s.FILE + " is " + s.format.description() +
                               "; prepare it first: " + prepCommand(s.FILE));
}

// A display nobody sees: the look after the save leaves the screen as the save left it.
class Unseen final : public Display {
 public:
  std::optional<std::string> readLine(Screen, std::size_t) override { return std::nullopt; }
};

// After a save: when the recording goes on with another tape file, the end line says where
// it starts and how to read every file. A copy of the scan goes on from where it saved,
// reading as a side does, to the next file's count, on a screen and with events of its
// own: nothing the run shows or tells changes. Only a recording read from a regular file is
// looked through again (a FIFO's bytes are gone).
void lookOn(const State& s, Platform& io, ProgramEnd& end) {
  if (s.wholeSide || io.recordingSource != nullptr || s.savedAt == 0 || s.FILE.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_regular_file(s.recording, error)) return;
  Unseen nobody;
  Platform unseen(nobody, io.dataFolder);
  unseen.input.open(s.recording);
  auto look = std::make_unique<State>(s);
  look->events = RecordEvents{};
  look->bitWatcher = nullptr;
  look->GFX = 0;
  look->lines.attach(unseen.console);
  look->wholeSide = true;
  look->lookingOn = true;
  look->CURRREC = 0;
  look->RECS = 1;
  const std::int64_t last = 44 + static_cast<std::int64_t>(s.DATASIZE);
  bool looked = true;
  try {
    if (s.savedAt <= last) scanRuns<false>(*look, unseen, last, s.savedAt);
  } catch (...) {
    // The look is only a hint: whatever stops it (a question nobody answers, a read that
    // fails) leaves the saved file's ending as it was.
    looked = false;
  }
  unseen.input.close();
  if (!looked || !(look->CURRREC > look->RECS) || s.format.rate == 0) return;
  // The count ends three bytes after its data mark began.
  const double at =
      static_cast<double>(look->savedAt - 45 - 24 * static_cast<std::int64_t>(look->BITLEN)) /
      s.format.rate;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::max(0.0, at));
  end.message = (end.message.empty() ? s.FILE + " saved" : end.message) +
                "; the recording goes on: another tape file starts at " + seconds +
                " s; every file: " + rescueCommand(s.recording, s.FILE);
}

void convert(State& s, Platform& io) {
  startValues(s);
  GTDAT(s, io);
  dialogue(s, io);
  openRecording(s, io, s.FILE);
  refuseUnreadable(s, io);

  beginScan(s, io);
  try {
    if (s.GFX == 1) {
      scanSamples<true>(s, io);
    } else {
      scanSamples<false>(s, io);
    }
  } catch (ProgramEnd& end) {
    if (end.status == kExitDone || end.status == kExitIncomplete) lookOn(s, io, end);
    throw;
  }
  io.input.close();
  // The recording ended before the last record: what was read is still worth saving.
  if (s.CURRREC >= 1) SAVEFIAD(s, io);
  endProgram(kExitNothing, unfinishedReason(s, io));
}

}  // namespace

void startValues(State& s) {
  s.BASVER = 1;
  s.THRES = 3;
  s.MASKSET = "1";
  s.GFX = 0;
}

void beginScan(State& s, Platform& io) {
  setupStatusScreen(s, io);
  prepareScan(s);
  screen::place(io.console, screen::kStatusLine);
  io.console.print("Status: Locating File sync");
  io.console.endLine();
}

void prepareScan(State& s) {
  s.FIADBYT = 1;
  s.POL = 1;
  s.BITLEN = 33;
  s.NXTBIT = 1;
  s.BITTAL = 0;
  s.MAG = 1;
  s.X = 0;
  s.Y = screen::plot::kBase;
  s.B = static_cast<std::int64_t>((kHeaderBytes + s.DATASIZE) / 100);
  s.C = s.B;
  s.D = 1;
  s.F1 = 0;
  s.F2 = 0;
  s.F3 = 0;
  s.ICOUNTER = 1;
}

void openRecording(State& s, Platform& io, const std::string& name) {
  s.FILE = name;
  if (io.recordingSource != nullptr) {
    io.input.open(*io.recordingSource, name);
  } else {
    io.input.open(name);
  }
  readFileHead(s, io);
  s.recording = name;
  s.format = readRecordingFormat(io.input);
  if (s.format.riffWave) useSamplesHeld(s, io.input);
  printSizeLine(s, io);
}

template <bool kView>
void scanRuns(State& s, Platform& io, std::int64_t last, std::int64_t first) {
  const auto base = static_cast<std::int64_t>(s.BASVER);
  std::int64_t i = first;
  while (i <= last) {
    s.I = i;
    if ((i & 4095) == 0) io.poll();
    if constexpr (kView) progressStep(s, io);
    // Up to the next poll, the next progress step, the end of the block or of the scan.
    std::int64_t end = std::min(last + 1, (i | 4095) + 1);
    if (kView && s.C > i && s.C < end) end = s.C;
    std::size_t taken = 0;
    if (i - base < 0 || static_cast<float>(base) != s.BASVER) {
      SMPSTEP(s, io);
      if constexpr (kView) GFXBIT(s, io);
      taken = 1;
    } else {
      const std::span<const std::uint8_t> bytes =
          io.input.bytesFrom(static_cast<std::uint64_t>(i - base));
      taken = sampleRun<kView>(s, io, bytes.data(),
                               std::min(bytes.size(), static_cast<std::size_t>(end - i)), i);
    }
    i += static_cast<std::int64_t>(taken);
    if (s.CURRREC > s.RECS) {
      s.savedAt = i;
      if (s.lookingOn) return;
      SAVEFIAD(s, io);
    }
  }
}

template void scanRuns<false>(State&, Platform&, std::int64_t, std::int64_t);
template void scanRuns<true>(State&, Platform&, std::int64_t, std::int64_t);

std::optional<ProgramEnd> endOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end;
  } catch (const std::exception& e) {  // an unforeseen failure still ends the run in order
    return ProgramEnd{kExitError, std::string("unforeseen failure: ") + e.what(), true};
  }
  return std::nullopt;
}

ProgramEnd runConversion(State& s, Platform& io, RecordObserver* observer) {
  s.events.listen(observer);
  const std::optional<ProgramEnd> end = endOf([&] { convert(s, io); });
  io.input.close();
  io.display().finish(io.screen());
  s.events.listen(nullptr);
  return end.value_or(ProgramEnd{kExitError, "unforeseen failure: the conversion returned", true});
}

}  // namespace ddv
