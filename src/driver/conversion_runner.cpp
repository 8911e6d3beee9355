#include "driver/conversion_runner.h"

#include <exception>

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

void convert(State& s, Platform& io) {
  startValues(s);
  GTDAT(s, io);
  dialogue(s, io);
  openRecording(s, io, s.FILE);
  refuseUnreadable(s, io);

  setupStatusScreen(s, io);
  prepareScan(s);
  screen::place(io.console, screen::kStatusLine);
  io.console.print("Status: Locating File sync");
  io.console.endLine();

  if (s.GFX == 1) {
    scanSamples<true>(s, io);
  } else {
    scanSamples<false>(s, io);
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

void prepareScan(State& s) {
  s.FIADBYT = 1;
  s.POL = 1;
  s.BITLEN = 33;
  s.NXTBIT = 1;
  s.BITTAL = 0;
  s.MAG = 1;
  s.X = 0;
  s.Y = screen::plot::kBase;
  s.B = static_cast<std::int64_t>((44 + s.DATASIZE) / 100);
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
void scanRuns(State& s, Platform& io, std::int64_t last) {
  const auto base = static_cast<std::int64_t>(s.BASVER);
  std::int64_t i = 45;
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
    if (s.CURRREC > s.RECS) SAVEFIAD(s, io);
  }
}

template void scanRuns<false>(State&, Platform&, std::int64_t);
template void scanRuns<true>(State&, Platform&, std::int64_t);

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
