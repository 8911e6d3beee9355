#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "prep/progress.h"
#include "prep/recording.h"

namespace ddv::prep {

enum class ChannelChoice { kBest, kNamed, kMix };

// What the preparation does. The defaults are the choices measured best (docs/prep.md).
struct Settings {
  ChannelChoice choice = ChannelChoice::kBest;
  std::size_t channel = 0;  // with kNamed: counted from 0
  // The Gaussian low-pass's -3 dB point (0 = none) and the output's typical peak swing in
  // sample steps; unset, each takes the value measured best for the mode (rebuilt or not).
  std::optional<double> lowPassHz;
  std::optional<double> targetSwing;
  double dcWindowSeconds = 0.05;  // the DC offset is the mean of this much around each sample
  bool rebuild = true;            // rebuild the wave from its edges
  double edgeSigma = 1.8;         // the rebuilt edges' width in output samples
  double hysteresis = 0.3;        // of the flat swing: how far an edge must go past centre
  double gate = 0.6;              // of the flat swing: a local RMS below it is no signal
  bool fixSpeed = true;           // when rebuilding, bring the bit cells to the converter's length
};

// The low-pass and the output swing that `settings` ask for, or the mode's defaults.
double lowPassHzOf(const Settings& settings);
double targetSwingOf(const Settings& settings);

// What the preparation found and did, for the report on standard error.
struct Report {
  std::vector<double> channelScores;  // tape-band score per channel, dB
  std::string channelTaken;           // "channel 2", "the mix of 2 channels"
  double dcOffset = 0;                // the mean offset removed, full scale
  double peakSwing = 0;               // the typical peak swing found, full scale
  double gain = 0;                    // from full scale to output sample steps
  std::size_t transitions = 0;        // edges found, when rebuilding
  double cellLength = 0;              // the bit cells' length found, in output samples
  double timeScale = 1;               // how the rebuilt wave's time was stretched
  std::size_t clipped = 0;            // output samples held at 0 or 255
};

// The whole preparation of a recording: one channel (or the mix), DC offset removed,
// resampled to 44,100 Hz, low-passed, brought to the target swing and, when asked,
// rebuilt from its edges; quantised to 8-bit unsigned samples. Throws PrepError when
// the recording holds no signal or the named channel does not exist.
std::vector<std::uint8_t> prepare(Recording rec, const Settings& settings, Report& report,
                                  Progress& progress);

}  // namespace ddv::prep
