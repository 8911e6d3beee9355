#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "run/state.h"

// The waveform view and the progress bar under it, drawn as the scan goes: the
// demodulator plots every sample and marks every decided bit, the save wipes the plot.
namespace ddv {

// The progress step that opens every sample of the scan (acts at its steps only).
inline void progressStep(State& s, Platform& io);

// Plots the sample in SMP on the waveform view.
void GFXBIT(State& s, Platform& io);

// GFXBIT for each of `count` samples in turn, each as if it were in SMP; SMP is left as
// it was.
void plotSamples(State& s, Platform& io, const std::uint8_t* samples, std::size_t count);

// The cell-boundary mark of a decided bit, with the pen put back on the waveform.
void markCellBoundary(State& s, Platform& io);

void drawProgress(State& s, Platform& io);

// The plot's centre line, drawn with the frame and again after every wipe.
void drawCentreLine(Platform& io);

// Erases the plot area (the borders stay), as the save step does before its dialogue.
void eraseWaveform(Platform& io);

inline void progressStep(State& s, Platform& io) {
  if (s.GFX == 1 && s.C == s.I) drawProgress(s, io);
}

}  // namespace ddv
