#include "prep/prepare.h"

#include <cmath>

#include "prep/channel_choice.h"
#include "prep/gaussian.h"
#include "prep/level.h"
#include "prep/prep_error.h"
#include "prep/rebuild.h"
#include "prep/resample.h"
#include "prep/wav_output.h"

namespace ddv::prep {
namespace {

// One bit cell at 44,100 Hz: the stretch over which a peak is taken.
constexpr std::size_t kCellSamples = 32;
// The gate that tells signal from silence and noise takes the RMS over two bit cells.
constexpr std::size_t kGateWindow = 2 * kCellSamples;
// Speed errors below this are left alone; beyond the limit the cells found are not trusted.
constexpr double kSpeedTolerance = 0.005;
constexpr double kSpeedLimit = 0.3;

// Measured best (docs/prep.md): the rebuild wants a low-pass that quietens hiss before
// the edges are found; a wave kept as it is wants one that only takes the edge off noise.
constexpr double kRebuildLowPassHz = 1500;
constexpr double kFilterLowPassHz = 4000;
constexpr double kRebuildSwing = 90;  // the converter's templates' own swing
constexpr double kFilterSwing = 60;

std::vector<float> takeChannel(Recording& rec, const Settings& settings, Report& report) {
  const std::size_t count = rec.channels.size();
  const auto dcWindow = static_cast<std::size_t>(settings.dcWindowSeconds * rec.rate);
  if (settings.choice == ChannelChoice::kMix && count > 1) {
    std::vector<float> mix = mixChannels(rec.channels);
    report.dcOffset = removeDc(mix, dcWindow);
    report.channelTaken = "the mix of " + std::to_string(count) + " channels";
    return mix;
  }
  if (settings.choice == ChannelChoice::kNamed) {
    if (settings.channel >= count) {
      throw PrepError("the recording has " + std::to_string(count) + " channel" +
                      (count == 1 ? "" : "s") + "; there is no channel " +
                      std::to_string(settings.channel + 1));
    }
    report.dcOffset = removeDc(rec.channels[settings.channel], dcWindow);
    report.channelTaken = "channel " + std::to_string(settings.channel + 1) + " (as asked)";
    return std::move(rec.channels[settings.channel]);
  }
  std::vector<double> offsets;
  for (auto& channel : rec.channels) {
    offsets.push_back(removeDc(channel, dcWindow));
    report.channelScores.push_back(tapeBandScore(channel, rec.rate));
  }
  const std::size_t best = bestChannel(report.channelScores);
  report.dcOffset = offsets[best];
  report.channelTaken =
      "channel " + std::to_string(best + 1) + (count > 1 ? " (the clearest tape signal)" : "");
  return std::move(rec.channels[best]);
}

}  // namespace

double lowPassHzOf(const Settings& settings) {
  return settings.lowPassHz.value_or(settings.rebuild ? kRebuildLowPassHz : kFilterLowPassHz);
}

double targetSwingOf(const Settings& settings) {
  return settings.targetSwing.value_or(settings.rebuild ? kRebuildSwing : kFilterSwing);
}

std::vector<std::uint8_t> prepare(Recording rec, const Settings& settings, Report& report,
                                  Progress& progress) {
  std::vector<float> x = takeChannel(rec, settings, report);
  rec.channels.clear();
  x = resample(x, rec.rate, kOutputRate, progress);

  progress.stage("filtering");
  const double lowPassHz = lowPassHzOf(settings);
  const double swing = targetSwingOf(settings);
  if (lowPassHz > 0) x = gaussianLowPass(x, gaussianSigma(lowPassHz, kOutputRate));
  report.peakSwing = typicalPeakSwing(x, kCellSamples);
  if (report.peakSwing <= 0)
    throw PrepError("no signal found: the recording is silent (below -80 dBFS)");
  report.gain = swing / report.peakSwing;
  for (float& value : x) value = static_cast<float>(value * report.gain);

  if (settings.rebuild) {
    progress.stage("rebuilding");
    const double flat = typicalFlatSwing(x, kCellSamples);
    const EdgeDetection how{flat, settings.hysteresis * flat, settings.gate * flat, kGateWindow};
    std::vector<Transition> edges = findTransitions(x, how);
    report.transitions = edges.size();
    report.cellLength = cellLength(edges);
    std::size_t length = x.size();
    const double scale = report.cellLength > 0 ? kCellSamples / report.cellLength : 1;
    if (settings.fixSpeed && std::fabs(scale - 1) > kSpeedTolerance &&
        std::fabs(scale - 1) < kSpeedLimit) {
      report.timeScale = scale;
      for (Transition& edge : edges) edge.time *= scale;
      length = static_cast<std::size_t>(std::round(length * scale));
    }
    x = renderTransitions(edges, length, swing, settings.edgeSigma);
  }
  progress.update(1);
  return quantise(x, report.clipped);
}

}  // namespace ddv::prep
