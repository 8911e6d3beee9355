/*
 * Runs a take through a chain of stages that turn float frames into 8-bit samples, and decides
 * beforehand, from a measurement or from the settings alone, how those stages are set. A block
 * travels through the pipeline and each stage replaces its signal with its own output, which may
 * be shorter or longer because the filters hold samples back. One last block without frames makes
 * each stage give out its rest, in stage order. The final stage either draws a new wave from the
 * gated edges or lets the levelled wave through where the gate is open. Findings are complete only
 * once the pipeline has ended.
 */
#include "prep/streaming_preparer.h"

#include <cmath>
#include <limits>
#include <thread>

#include "prep/analysis.h"
#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

// At 44,100 samples and 1379 cells per second a cell is 31.98 samples.
constexpr std::size_t kStretch = 32;     // the level's stretches: one cell
constexpr std::size_t kGateWindow = 64;  // the gate's RMS: two cells
// The midpoint's window: a cell and a half; smoothed over a cell.
constexpr std::size_t kMidpointWindow = 49;
constexpr std::size_t kMidpointSmooth = 33;
constexpr double kRhythmWindow = 0.1 * kOutputRate;
constexpr double kRhythmCoverage = 0.5;
// The least level believed, under the loudest of the take: a recorder's automatic gain
// swings by 12 dB and more, noise alone lies further down.
constexpr double kFloorUnderPeak = 1.0 / 16;
constexpr double kSilence = 1e-4;  // -80 dBFS
// Below 80 Hz a tape has about 0.09 of its peak level; rumble and thumps add to it.
constexpr double kRumble = 0.13;

// The window is given as half its width in whole stretches: 0.19 s is 0.19 * 44100 / 32 / 2 =
// 130.9, cut to 130.
LocalLevel makeLevel(const Settings& s, const Plan& p) {
  const auto half = static_cast<std::size_t>(s.levelWindowSeconds * kOutputRate / kStretch / 2);
  return LocalLevel(kStretch, half, targetSwingOf(s, p.mode), p.levelFloor);
}

TapeGateSettings gateSettings(const Settings& s, const Plan& p) {
  TapeGateSettings g;
  g.nominalCell = p.nominalCell;
  g.window = kRhythmWindow;
  g.coverage = kRhythmCoverage;
  // The filtered wave keeps its input timing, and emitFiltered compares the gate's times with
  // plain sample positions, so the speed is corrected only when rebuilding.
  g.fixSpeed = s.fixSpeed && rebuilds(p.mode);
  g.targetCell = kConverterCell;
  g.crossingTiming = p.mode == Mode::kCrossing;
  g.stretches = p.stretches;
  return g;
}

}  // namespace

bool rebuilds(Mode mode) { return mode != Mode::kFiltered; }

// The standard library may report 0 when it cannot tell the number of cores.
std::size_t everyCore() { return std::max(1u, std::thread::hardware_concurrency()); }

// Only an unset value takes the default: an explicit 0 is kept and switches the low-pass off, as
// the constructor then passes a sigma of 0.
double lowPassHzOf(const Settings& settings, Mode mode) {
  // Measured best (docs/prep.md): the rebuild wants a low-pass that quietens hiss before
  // the edges are found; a wave kept as it is wants one that only takes the edge off noise.
  return settings.lowPassHz.value_or(rebuilds(mode) ? 1500 : 4000);
}

double targetSwingOf(const Settings& settings, Mode mode) {
  // 90 is the converter's templates' own swing; the filtered wave does best lower.
  return settings.targetSwing.value_or(rebuilds(mode) ? 90 : 60);
}

// The mode comes from the plan, where kAuto is already resolved, not from the settings. The
// pipeline is not made here but at the first push() or finish().
Preparer::Preparer(const Settings& settings, const Plan& plan)
    : settings_(settings),
      plan_(plan),
      resampler_(plan.rate, kOutputRate),
      hum_(plan.hum, kOutputRate),
      dc_(static_cast<std::size_t>(settings.dcWindowSeconds * kOutputRate)),
      lowPass_(lowPassHzOf(settings, plan.mode) > 0
                   ? gaussianSigma(lowPassHzOf(settings, plan.mode), kOutputRate)
                   : 0),
      midpoint_(kMidpointWindow, kMidpointSmooth),
      level_(makeLevel(settings, plan)),
      edges_(EdgeThresholds{settings.hysteresis, settings.gate, kGateWindow}),
      gate_(gateSettings(settings, plan)),
      renderer_(targetSwingOf(settings, plan.mode), settings.edgeSigma) {}

Preparer::~Preparer() = default;

// The stages' shares of the time, measured on a side of a 48 kHz stereo take.
std::vector<Pipeline<Preparer::Block>::Stage> Preparer::stages() {
  // Stages may run on different threads at once, so each function touches only its block and
  // members that no other stage uses. The number is the stage's relative cost; following the
  // midpoint adds 1.0 to the low-pass stage.
  return {{[this](Block& b) { resample(b); }, 1.0},
          {[this](Block& b) { cleanUp(b); }, 1.4},
          {[this](Block& b) { lowPass(b); }, plan_.followMidpoint ? 1.6 : 0.6},
          {[this](Block& b) { followLevel(b); }, 1.3},
          {[this](Block& b) { findEdges(b); }, 0.8},
          {[this](Block& b) { gateAndDraw(b); }, 1.2}};
}

void Preparer::push(const float* frames, std::size_t count, std::vector<std::uint8_t>& out) {
  if (!pipeline_) pipeline_ = std::make_unique<Pipeline<Block>>(stages(), settings_.jobs);
  std::unique_ptr<Block> block = spareOrNew(spare_);
  // The frames are copied, so the caller may reuse its buffer at once. A spare block still holds
  // old data: the frames and the flag are reset here, the rest by the stage that fills it.
  block->frames.assign(frames, frames + count * plan_.channels);
  block->last = false;
  pipeline_->push(std::move(block));
  // Takes only what is ready now, so `out` may get nothing from this call.
  drain(false, out);
}

void Preparer::finish(std::vector<std::uint8_t>& out) {
  if (!pipeline_) pipeline_ = std::make_unique<Pipeline<Block>>(stages(), settings_.jobs);
  auto block = std::make_unique<Block>();
  block->last = true;
  pipeline_->push(std::move(block));
  // The null block follows the last one and ends the stream, so that the waiting drain below can
  // come to its end.
  pipeline_->push(nullptr);
  drain(true, out);
  pipeline_.reset();  // every stage has finished: the findings are complete
}

// Appends finished blocks in take order. No block means that nothing is ready yet or, when
// waiting, that the stream has ended; emptied blocks are kept so that their storage is used again.
void Preparer::drain(bool wait, std::vector<std::uint8_t>& out) {
  for (;;) {
    bool ended = false;
    std::unique_ptr<Block> block = pipeline_->pop(wait, ended);
    if (!block) return;
    out.insert(out.end(), block->out.begin(), block->out.end());
    spare_.push_back(std::move(block));
  }
}

void Preparer::resample(Block& b) {
  resampled_.clear();
  if (b.last) {
    resampler_.finish(resampled_);
  } else {
    taken_.clear();
    plan_.source.take(b.frames.data(), b.frames.size() / plan_.channels, plan_.channels, taken_);
    resampler_.push(taken_.data(), taken_.size(), resampled_);
  }
  // The swap hands over the samples without copying and leaves the block's old storage as scratch.
  // That scratch holds stale samples, which is why it is cleared on entry; the next stages do the
  // same.
  std::swap(b.x, resampled_);
}

void Preparer::cleanUp(Block& b) {
  hum_.apply(b.x.data(), b.x.size());
  dcOut_.clear();
  dc_.push(b.x.data(), b.x.size(), dcOut_);
  // The push above comes first even for the last block, because it carries the rest from the stage
  // before; only then may this filter give out its own.
  if (b.last) dc_.finish(dcOut_);
  std::swap(b.x, dcOut_);
}

void Preparer::lowPass(Block& b) {
  lowOut_.clear();
  lowPass_.push(b.x.data(), b.x.size(), lowOut_);
  if (b.last) lowPass_.finish(lowOut_);
  std::swap(b.x, lowOut_);
  if (plan_.followMidpoint) {
    midOut_.clear();
    midpoint_.push(b.x.data(), b.x.size(), midOut_);
    if (b.last) midpoint_.finish(midOut_);
    std::swap(b.x, midOut_);
  }
}

// The scaled wave and `flat` run in parallel, one entry per sample, as findEdges reads both by the
// same index.
void Preparer::followLevel(Block& b) {
  scaled_.clear();
  b.flat.clear();
  level_.push(b.x.data(), b.x.size(), scaled_, b.flat);
  if (b.last) level_.finish(scaled_, b.flat);
  std::swap(b.x, scaled_);
  inputSamples_ += b.x.size();
  // The block carries its own count because this stage may already be at a later block when the
  // gate reads it.
  b.inputSamples = inputSamples_;
}

void Preparer::findEdges(Block& b) {
  b.transitions.clear();
  edges_.push(b.x.data(), b.flat.data(), b.x.size(), b.transitions);
  if (b.last) edges_.finish(b.transitions);
  // After the last block no edge can follow, so everything up to the signal's end is settled.
  b.settled = b.last ? double(b.inputSamples) : edges_.settled();
}

void Preparer::gateAndDraw(Block& b) {
  const bool last = b.last;
  const double inputSamples = double(b.inputSamples);
  changes_.clear();
  gate_.push(b.transitions, b.settled, changes_);
  if (last) {
    // The gate must decide its remaining changes before the map is closed at the input's end; the
    // output length below is read from the closed map.
    gate_.finish(changes_);
    gate_.endMap(inputSamples);
  }
  b.out.clear();
  if (rebuilds(plan_.mode)) {
    for (const OutputChange& c : changes_) renderer_.add(c.time, c.to);
    wave_.clear();
    if (last) {
      // With the speed corrected the output may be longer or shorter than the input, so the length
      // is the mapped end, rounded and held at 0 or more.
      const double length = std::round(gate_.outputTime(inputSamples));
      renderer_.finish(static_cast<std::size_t>(std::max(0.0, length)), wave_);
    } else {
      // Draws only as far as the gate has settled, since later changes can still alter what lies
      // beyond.
      renderer_.render(gate_.settledOutput(), wave_);
    }
    quantise(wave_, b.out);
  } else {
    waiting_.push(b.x.data(), b.x.size());
    verdicts_.insert(verdicts_.end(), changes_.begin(), changes_.end());
    // At the end no verdict is outstanding, so infinity lets out every waiting sample.
    emitFiltered(last ? std::numeric_limits<double>::infinity() : gate_.settledOutput(), b.out);
  }
}

// Emits the waiting samples before `upTo`, silent while the gate is closed. With verdicts open at
// 100 and closed at 300 and `upTo` 200, samples 0 to 99 are silence and 100 to 199 signal; the
// verdict at 300 stays for a later call, and `open_` carries the state over.
void Preparer::emitFiltered(double upTo, std::vector<std::uint8_t>& out) {
  wave_.clear();
  std::size_t n = waiting_.begin();
  for (; n < waiting_.end() && double(n) < upTo; ++n) {
    while (verdict_ < verdicts_.size() && verdicts_[verdict_].time <= double(n)) {
      open_ = verdicts_[verdict_++].to;
    }
    wave_.push_back(open_ != 0 ? waiting_[n] : 0.0f);
  }
  waiting_.dropBefore(n);
  verdicts_.erase(verdicts_.begin(), verdicts_.begin() + static_cast<std::ptrdiff_t>(verdict_));
  // The used verdicts were just erased, so the next one is at the front again.
  verdict_ = 0;
  quantise(wave_, out);
}

void Preparer::quantise(const std::vector<float>& wave, std::vector<std::uint8_t>& out) {
  for (float v : wave) {
    double value = std::round(128.0 + v);
    // The range is checked after rounding and before the cast, which is undefined for values that
    // do not fit. A wave value of 127.4 gives 255 and is not counted; 127.6 rounds to 256, is held
    // at 255 and counted.
    if (value < 0 || value > 255) {
      ++clipped_;
      value = value < 0 ? 0 : 255;
    }
    out.push_back(static_cast<std::uint8_t>(value));
  }
  written_ += wave.size();
}

PrepFindings Preparer::findings() const {
  PrepFindings f;
  f.gate = gate_.findings();
  f.lowestLevel = level_.lowestLevel();
  f.highestLevel = level_.highestLevel();
  f.outputSamples = written_;
  f.clipped = clipped_;
  return f;
}

// Throws PrepError when the recording lacks the channels asked for or the chosen signal is silent.
// Needs at least one measured candidate.
Plan planFor(const Settings& settings, const Measurement& measured) {
  Plan plan;
  plan.rate = measured.rate;
  plan.channels = measured.channels;
  const std::size_t count = measured.channels;
  // Takes the number of channels needed, not an index: channel index 2 on a stereo take requires 3
  // and fails with "there is no channel 3".
  auto require = [&](std::size_t channels, const std::string& what) {
    if (count < channels) {
      throw PrepError("the recording has " + std::to_string(count) + " channel" +
                      (count == 1 ? "" : "s") + "; there is no " + what);
    }
  };
  switch (settings.choice) {
    case ChannelChoice::kBest:
      plan.source = measured.candidates[measured.best].source;
      break;
    case ChannelChoice::kNamed:
      require(settings.channel + 1, "channel " + std::to_string(settings.channel + 1));
      plan.source = {Source::Kind::kChannel, settings.channel};
      break;
    case ChannelChoice::kMix:
      // The mix of a single channel is that channel, so its measurement is found under the key
      // "1".
      plan.source = count > 1 ? Source{Source::Kind::kMix, 0} : Source{};
      break;
    case ChannelChoice::kDifference:
      require(2, "second channel to take the difference with");
      plan.source = {Source::Kind::kDifference, 0};
      break;
  }
  // Finds the measurement of the chosen source by its key. A source without one, such as the
  // difference in a list from candidates() for three channels, uses the first candidate's figures.
  const CandidateMeasure* chosen = &measured.candidates.front();
  for (const CandidateMeasure& c : measured.candidates) {
    if (c.source.key() == plan.source.key()) chosen = &c;
  }
  if (chosen->peakLevel < kSilence) {
    throw PrepError("no signal found: the recording is silent (below -80 dBFS)");
  }
  plan.mode = settings.mode == Mode::kAuto ? Mode::kRebuild : settings.mode;
  if (settings.removeHum && chosen->hum.hz > 0) plan.hum = chosen->hum.harmonics;
  // The midpoint follows interference but is pulled about by a wave that phase distortion
  // made lopsided, and by deep hiss: only where interference was measured.
  plan.followMidpoint = settings.followMidpoint.value_or(
      chosen->hum.hz > 0 || chosen->lowFrequency > kRumble * chosen->peakLevel);
  // A peak of 0.5 gives a floor of 0.03125; for peaks below 0.0016 the silence level takes over.
  plan.levelFloor = std::max(kSilence, chosen->peakLevel * kFloorUnderPeak);
  // Without a measured cell the nominal length is used: 44100 / 1379 = 31.98 samples.
  plan.nominalCell = chosen->cell > 0 ? chosen->cell : kOutputRate / settings.bitRate;
  plan.stretches = chosen->stretches;
  return plan;
}

// Never throws for a missing channel: a named one is held to the last there is (index 3 on stereo
// becomes 1), and a mix or difference of one channel falls back to that channel. `channels` must
// be at least 1, as the subtraction is unsigned.
Plan livePlan(const Settings& settings, double rate, std::size_t channels) {
  Plan plan;
  plan.rate = rate;
  plan.channels = channels;
  switch (settings.choice) {
    case ChannelChoice::kNamed:
      plan.source = {Source::Kind::kChannel, std::min(settings.channel, channels - 1)};
      break;
    case ChannelChoice::kMix:
      if (channels > 1) plan.source = {Source::Kind::kMix, 0};
      break;
    case ChannelChoice::kDifference:
      if (channels > 1) plan.source = {Source::Kind::kDifference, 0};
      break;
    case ChannelChoice::kBest:
      break;
  }
  plan.mode = settings.mode == Mode::kAuto ? Mode::kRebuild : settings.mode;
  // Nothing has been measured, so the midpoint is followed only when the settings ask for it.
  plan.followMidpoint = settings.followMidpoint.value_or(false);
  plan.levelFloor = kSilence;
  plan.nominalCell = kOutputRate / settings.bitRate;
  return plan;
}

}  // namespace ddv::prep
