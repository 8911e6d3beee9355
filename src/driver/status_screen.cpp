/*
 * Draws the scan's text lines and, when GFX is 1, the waveform picture. The setup puts up the
 * frame and a first trace point; from then on each GFXBIT call extends the trace one step from
 * where the last drawing ended. That drawing position is shared state, so the progress bar and the
 * cell marks put it back on the trace when they are done.
 */
#include "driver/status_screen.h"

#include "driver/screen_map.h"

namespace ddv {
namespace {

using namespace screen::plot;

void drawCentreLine(Platform& io) {
  io.graphics.line(kLeft, kCentreRow, kRight, kCentreRow, kLineColour);
}

}  // namespace

void setupStatusScreen(State& s, Platform& io) {
  Console& con = io.console;
  // Graphics mode comes first, so that the clear and the text below land on the screen the view
  // uses.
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

void drawProgress(State& s, Platform& io) {
  io.graphics.fillBox(kBarLeft, kBarTop, s.D, kBarBottom, kLineColour);
  s.D += 1;
  s.C += s.B;
  // Takes the drawing position from the bar back to the trace; otherwise the next lineTo would
  // start at the bar.
  io.graphics.point(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
  screen::place(io.console, screen::kProgress);
  io.console.printNumber(s.D);
  io.console.print("% Scanned");
  io.console.endLine();
}

void eraseWaveform(Platform& io) {
  io.graphics.fillBox(kLeft, kTop, kRight, kBottom, kEraseColour);
}

void GFXBIT(State& s, Platform& io) {
  Graphics& g = io.graphics;
  s.X += 1;
  // Past the right edge the trace starts over at X = 1. The erase takes the centre line with it,
  // hence the redraw, and the point at kLeft gives lineTo its start.
  if (s.MAG * s.X > kRight) {
    s.X = 1;
    eraseWaveform(io);
    drawCentreLine(io);
    g.point(kLeft, s.Y - s.SMP, io.console.colour());
  }
  g.lineTo(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
  g.point(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
}

void markCellBoundary(State& s, Platform& io) {
  io.graphics.line(s.MAG * s.X, kTop, s.MAG * s.X, kBottom, kMarkColour);
  io.graphics.point(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
}

}  // namespace ddv
