#pragma once

#include <cstddef>
#include <optional>

namespace ddv::prep {

// Where the one signal that is prepared comes from.
enum class ChannelChoice {
  kBest,   // the candidate (each channel, the mix, the difference) with the strongest cell rhythm
  kNamed,  // channel `Settings::channel`
  kMix,    // the mean of all channels
  kDifference,  // channel 1 minus channel 2: a tape recorded in opposite phase on the two
};

// How the output wave is made.
enum class Mode {
  kAuto,      // measured: the rebuild, unless its edges' timing spreads too far
  kRebuild,   // a clean wave drawn through the edges, timed halfway between the levels
  kCrossing,  // the same, each edge timed where it crosses the local baseline
  kFiltered,  // the filtered, levelled wave itself (outside the tape: silence)
};

// What the preparation does: a value, so that several preparations of one take (other
// channels, other modes) can run side by side. The defaults are those measured best
// (docs/prep.md).
struct Settings {
  ChannelChoice choice = ChannelChoice::kBest;
  std::size_t channel = 0;  // with kNamed: counted from 0
  Mode mode = Mode::kAuto;
  // The Gaussian low-pass's -3 dB point (0 = none) and the output's typical peak swing in
  // sample steps; unset, each takes the value measured best for the mode.
  std::optional<double> lowPassHz;
  std::optional<double> targetSwing;
  double dcWindowSeconds = 0.05;     // the DC offset is the mean of this much around each sample
  double edgeSigma = 1.8;            // the rebuilt edges' width in output samples
  double hysteresis = 0.3;           // of the flat swing: how far an edge must go past centre
  double gate = 0.3;                 // of the flat swing: a local RMS below it is no signal
  double levelWindowSeconds = 0.19;  // the level is the median peak over this much of the tape
  bool removeHum = true;             // notch out mains hum and its harmonics when found
  // Take the local midpoint off too, not only the 50 ms mean; unset: when hum or rumble is found.
  std::optional<bool> followMidpoint;
  bool fixSpeed = true;   // when rebuilding, bring the bit cells to the converter's length
  double bitRate = 1379;  // the tape's nominal cells per second
  // Threads for each pass's stages (1: the caller's alone). The output is the same on any
  // number; the command line's default is every core.
  std::size_t jobs = 1;
};

// Every core the machine has (at least 1).
std::size_t everyCore();

// The mode actually used for `settings.mode`; kAuto resolves to kRebuild until measured.
bool rebuilds(Mode mode);

// The low-pass and the output swing that `settings` ask for, or the mode's defaults.
double lowPassHzOf(const Settings& settings, Mode mode);
double targetSwingOf(const Settings& settings, Mode mode);

}  // namespace ddv::prep
