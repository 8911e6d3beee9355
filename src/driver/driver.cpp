#include "driver/driver.h"

#include "demod/front_end.h"
#include "driver/screen_map.h"
#include "driver/status_screen.h"
#include "fiad/fiad_writer.h"
#include "platform/number_form.h"
#include "platform/program_end.h"
#include "wav/header.h"
#include "wav/templates.h"

namespace ddv {
namespace {

void startUp(State& s) {
  s.BASVER = 1;
  s.THRES = 3;
  s.MASKSET = "1";
  s.GFX = 0;
}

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
  s.FILE = io.askText("->");
  if (s.FILE.empty()) endProgram(kExitDone);
  s.FILE = recordingName(s.FILE);
  con.endLine();
  s.A = io.askText("Display Wave ( Y / N ):");
  if (wantsWaveform(s.A)) s.GFX = 1;
  con.endLine();
  con.print(" Loading " + s.FILE);
  con.endLine();
}

// Why a scan that found no end of the tape file saved nothing, for standard error.
std::string unfinishedReason(const State& s, const Platform& io) {
  if (io.input.missing()) return s.FILE + ": no such file, nothing converted";
  if (s.CURRREC == 0) return s.FILE + ": no tape file found in the recording; nothing saved";
  return "recording ended before record" + numberText(s.CURRREC) + " of" + numberText(s.RECS) +
         "; nothing saved";
}

// The sample loop over byte numbers 45 to 44 + data size, the bound fixed before it
// starts. It is instantiated with and without the waveform view, so that the scan
// without it tests nothing of the view per sample.
template <bool kView>
void scan(State& s, Platform& io) {
  const std::int64_t last = 44 + static_cast<std::int64_t>(s.DATASIZE);
  for (std::int64_t i = 45; i <= last; ++i) {
    s.I = i;
    if ((i & 4095) == 0) io.poll();
    if constexpr (kView) progressStep(s, io);
    SMPSTEP(s, io);
    if constexpr (kView) GFXBIT(s, io);
    if (s.CURRREC > s.RECS) SAVEFIAD(s, io);
  }
  s.I = last + 1;
}

}  // namespace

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


std::string recordingName(std::string answer) {
  if (answer.size() < 4 || answer.compare(answer.size() - 4, 4, ".wav") != 0) answer += ".wav";
  return answer;
}

bool wantsWaveform(const std::string& answer) {
  return answer == "y" || answer == "yes" || answer == "Y" || answer == "YES";
}

void runConversion(State& s, Platform& io) {
  startUp(s);
  GTDAT(s, io);
  dialogue(s, io);

  io.input.open(s.FILE);
  GETFILEHEAD(s, io);

  setupStatusScreen(s, io);
  prepareScan(s);
  screen::place(io.console, screen::kStatusLine);
  io.console.print("Status: Locating File sync");
  io.console.endLine();

  if (s.GFX == 1) {
    scan<true>(s, io);
  } else {
    scan<false>(s, io);
  }
  io.input.close();
  endProgram(kExitNothing, unfinishedReason(s, io));
}

}  // namespace ddv
