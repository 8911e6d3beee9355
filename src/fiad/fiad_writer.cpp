// The FIAD file: a 128-byte header, then the data in whole 256-byte sectors.
//
//   offset  size  content
//        0    10  the file's name, one byte per character, padded with blanks
//       10     2  0
//       12     1  1
//       13     2  0
//       15     1  sector count S: the records divided by 4, rounded up
//       16     1  bytes used in the last sector: 64 x (records mod 4); 0 when full
//       17   111  0
//      128 256xS  the records' 64-byte blocks in order, then zeros to the sector's end
//
// Nothing precedes the header, nothing follows the data.
#include "fiad/fiad_writer.h"

#include <cmath>
#include <vector>

#include "driver/record_events.h"
#include "driver/screen_map.h"
#include "driver/status_screen.h"
#include "platform/output_file.h"
#include "platform/program_end.h"
#include "platform/signals.h"

namespace ddv {
namespace {

constexpr std::size_t kNameLength = 10;

// Writes the FIAD file; a failure is the error stop, an interrupt ends the run unsaved.
void writeFiadFile(const std::string& name, std::span<const std::uint8_t> header,
                   std::span<const std::uint8_t> data) {
  try {
    OutputFile out(name);
    out.write(header);
    out.write(data);
    if (interruptRequested()) throwInterrupt();
    out.commit();
  } catch (const OutputError& e) {
    if (interruptRequested()) throwInterrupt();
    errorStop(e.what());
  }
}

}  // namespace

std::string damageReport(const State& s) {
  return s.events.damage().line(s.FILE, static_cast<int>(s.RECS));
}

int buildFiadHeader(State& s, const std::string& name, float records) {
  for (std::size_t slot = 11; slot <= kFiadHeaderSize; ++slot) s.WAV[slot] = 0;
  for (std::size_t slot = 1; slot <= kNameLength; ++slot) s.WAV[slot] = ' ';
  // A longer name is cut to the field; the file itself is written under the whole name.
  for (std::size_t i = 0; i < name.size() && i < kNameLength; ++i) {
    s.WAV[i + 1] = static_cast<std::uint8_t>(name[i]);
  }
  s.WAV[13] = 1;
  const float sectors = tape::kRecordBytes * records / kSectorSize;
  s.WAV[16] = static_cast<std::uint8_t>(std::floor(sectors));
  const float remainder = sectors - std::floor(sectors);
  if (remainder != 0) {
    s.WAV[17] = static_cast<std::uint8_t>(std::nearbyint(remainder * kSectorSize));
    s.WAV[16] += 1;
  }
  return s.WAV[16];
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
  s.FILE = askQuestion(s, io, Question::SaveName, "->");
  if (s.FILE.empty()) {
    if (io.inputEnded()) endProgram(kExitNothing, "input ended at the output name; nothing saved");
    endProgram(kExitDone);
  }
  con.print(" Saving " + s.FILE);
  con.endLine();

  const int sectors = buildFiadHeader(s, s.FILE, s.RECS);
  const std::span<const std::uint8_t> header{&s.WAV[1], kFiadHeaderSize};
  const std::span<const std::uint8_t> data{&s.FILEDAT[1],
                                           kSectorSize * static_cast<std::size_t>(sectors)};
  writeFiadFile(s.FILE, header, data);
  if (s.events.listening()) {
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    s.events.saved(s.FILE, file);
  }
  s.I = 1 + static_cast<std::int64_t>(kSectorSize) * sectors;
  con.print("Save Complete.");
  con.endLine();
  // A clean tape file says nothing more; damage is reported after the screen.
  endProgram(kExitDone, damageReport(s));
}

}  // namespace ddv
