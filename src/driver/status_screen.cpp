#include "driver/status_screen.h"

namespace ddv {
namespace {

constexpr int kVersionColour = 14;
constexpr int kFrameColour = 1;
constexpr int kBorderColour = 4;
constexpr int kTraceColour = 2;
constexpr int kMarkColour = 3;

void eraseTrace(Platform& io) { io.graphics.fillBox(0, 93, 639, 348, 0); }

void drawCentreLine(Platform& io) { io.graphics.line(0, 220, 639, 220, kBorderColour); }

}  // namespace

void setupStatusScreen(State& s, Platform& io) {
  Console& con = io.console;
  if (s.GFX == 1) io.enterGraphics();
  con.clear();
  con.locate(2, 1);
  con.print("File:");
  con.print(s.FILE);
  con.print("  Size:");
  con.printNumber(s.RECS);
  con.print("Dec  ");
  con.print(s.HEXSIZE);
  con.print(" Hex");
  con.endLine();
  con.locate(1, 57);
  con.setColour(kVersionColour);
  con.print("DEDUVIDIRO Version 0.4B");
  con.endLine();
  con.setColour(7);
  if (s.GFX == 1) {
    Graphics& g = io.graphics;
    g.box(0, 85, 101, 90, kFrameColour);
    drawCentreLine(io);
    g.line(0, 92, 639, 92, kBorderColour);
    g.line(0, 349, 639, 349, kBorderColour);
    g.point(0, 220, kTraceColour);
  }
}

void drawProgress(State& s, Platform& io) {
  io.graphics.fillBox(1, 86, s.D, 89, kBorderColour);
  s.D += 1;
  s.C += s.B;
  io.graphics.point(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
  io.console.locate(6, 1);
  io.console.printNumber(s.D);
  io.console.print("% Scanned");
  io.console.endLine();
}

void GFXBIT(State& s, Platform& io) {
  Graphics& g = io.graphics;
  s.X += 1;
  if (s.MAG * s.X > 639) {
    s.X = 1;
    eraseTrace(io);
    drawCentreLine(io);
    g.point(0, s.Y - s.SMP, io.console.colour());
  }
  g.lineTo(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
  g.point(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
}

void markCellBoundary(State& s, Platform& io) {
  io.graphics.line(s.MAG * s.X, 93, s.MAG * s.X, 348, kMarkColour);
  io.graphics.point(s.MAG * s.X, s.Y - s.SMP, kTraceColour);
}

}  // namespace ddv
