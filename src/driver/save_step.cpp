// The save step: the FIAD file (fiad_format.h) under the name the user gives.
#include "driver/save_step.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fiad/fiad_writer.h"
#include "platform/program_end.h"
#include "screen/screen_map.h"
#include "screen/waveform_view.h"

namespace ddv {

void SAVEFIAD(State& s, ConverterHost& host) {
  Platform& io = host.io;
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
    s.FILE = host.ask(s, Question::SaveName, "->");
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
  if (host.observer != nullptr) {
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    host.observer->saved(FileSaved{s.FILE, file});
  }
  s.I = 1 + static_cast<std::int64_t>(fiad::kSectorSize) * sectors;
  con.print("Save Complete.");
  con.endLine();
  // A clean tape file says nothing more; damage is reported after the screen.
  throw saveEnd(s, s.FILE, saved);
}

}  // namespace ddv
