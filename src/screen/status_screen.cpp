/*
 * Draws the still parts of the screen and sets the start values that the scan's drawing then
 * advances. The text rows are printed in either mode, the frame and borders only when GFX is 1.
 * RECS must still hold the data size here, since the framer later puts the record count in it.
 */
#include "screen/status_screen.h"

#include "formats/recording_format.h"
#include "screen/screen_map.h"
#include "screen/waveform_view.h"

namespace ddv {

using namespace screen::plot;

void setupStatusScreen(State& s, Platform& io) {
  Console& con = io.console;
  if (s.GFX == 1) io.enterGraphics();
  con.clear();
  screen::place(con, screen::kFileLine);
  con.print("File:");
  con.print(s.FILE);
  con.print("  Size:");
  con.printNumber(s.RECS);
  con.print("Dec  ");
  con.print(s.HEXSIZE);
  con.print(" Hex");
  con.endLine();
  screen::place(con, screen::kVersion);
  con.print(screen::kTitle);
  con.endLine();
  con.setColour(screen::kTextColour);
  if (s.GFX == 1) {
    Graphics& g = io.graphics;
    g.box(kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, kFrameColour);
    drawCentreLine(io);
    g.line(kLeft, kTopBorderRow, kRight, kTopBorderRow, kLineColour);
    g.line(kLeft, kBottomBorderRow, kRight, kBottomBorderRow, kLineColour);
    g.point(kLeft, kCentreRow, kTraceColour);
  }
}

void printSizeLine(const State& s, Console& con) {
  con.print("Size:");
  con.printNumber(s.RECS);
  con.print("Dec  ");
  con.print(s.HEXSIZE);
  con.print(" Hex");
  for (const std::string* digits : {&s.A, &s.HX2, &s.HX1, &s.HX0}) {
    con.nextZone();
    con.print(*digits);
  }
  con.endLine();
}

void preparePlot(State& s) {
  s.MAG = 1;
  s.X = 0;
  s.Y = kBase;
  // A hundredth of header and data together, rounded down, separates the progress steps: 250,099
  // bytes give 2500, so steps fall due at I = 2500, then 5000.
  s.B = static_cast<std::int64_t>((kHeaderBytes + s.DATASIZE) / 100);
  s.C = s.B;
  s.D = 1;
}

}  // namespace ddv
