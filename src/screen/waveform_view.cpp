#include "screen/waveform_view.h"

#include <algorithm>

#include "screen/screen_map.h"

namespace ddv {
namespace {

using namespace screen::plot;

// The plot's coordinates, floats holding whole numbers: as whole numbers when they are.
bool asWhole(float v, int& whole) {
  if (!(v >= -1e6f && v <= 1e6f)) return false;
  whole = static_cast<int>(v);
  return static_cast<float>(whole) == v;
}

void plotPoint(Graphics& g, float x, float y, int colour) {
  int wx = 0, wy = 0;
  if (asWhole(x, wx) && asWhole(y, wy)) {
    g.pointAt(wx, wy, colour);
  } else {
    g.point(x, y, colour);
  }
}

}  // namespace

void drawCentreLine(Platform& io) {
  io.graphics.line(kLeft, kCentreRow, kRight, kCentreRow, kLineColour);
}

void drawProgress(State& s, Platform& io) {
  io.graphics.fillBox(kBarLeft, kBarTop, s.D, kBarBottom, kLineColour);
  s.D += 1;
  s.C += s.B;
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
  if (s.MAG * s.X > kRight) {
    s.X = 1;
    eraseWaveform(io);
    drawCentreLine(io);
    g.point(kLeft, s.Y - s.SMP, io.console.colour());
  }
  const float x = s.MAG * s.X;
  const float y = s.Y - s.SMP;
  int wx = 0, wy = 0;
  if (asWhole(x, wx) && asWhole(y, wy)) {
    g.traceTo(wx, wy, kTraceColour);
  } else {
    g.lineTo(x, y, kTraceColour);
    g.point(x, y, kTraceColour);
  }
}

void plotSamples(State& s, Platform& io, const std::uint8_t* samples, std::size_t count) {
  const float sample = s.SMP;
  std::size_t k = 0;
  while (k < count) {
    // With a whole scale, column and base row every column and row of the run is a whole
    // number (the products stay far below 2^24, where floats are exact): the samples up
    // to the next wipe go to the framebuffer as one run.
    int mag = 0, x = 0, base = 0;
    if (asWhole(s.MAG, mag) && mag >= 1 && mag <= kRight && asWhole(s.X, x) && asWhole(s.Y, base) &&
        x < kRight / mag) {
      const std::size_t n = std::min(count - k, static_cast<std::size_t>(kRight / mag - x));
      io.graphics.traceRun(mag * x, mag, base, samples + k, n, kTraceColour);
      s.X = static_cast<float>(x + static_cast<int>(n));
      k += n;
      continue;
    }
    // The wipe at the screen's edge, and any other scale: sample by sample.
    s.SMP = samples[k++];
    GFXBIT(s, io);
  }
  s.SMP = sample;
}

void markCellBoundary(State& s, Platform& io) {
  const float x = s.MAG * s.X;
  int wx = 0;
  if (asWhole(x, wx)) {
    io.graphics.lineAt(wx, kTop, wx, kBottom, kMarkColour);
  } else {
    io.graphics.line(x, kTop, x, kBottom, kMarkColour);
  }
  plotPoint(io.graphics, x, s.Y - s.SMP, kTraceColour);
}

}  // namespace ddv
