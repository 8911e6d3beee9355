#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "prep/gaussian.h"
#include "prep/hum.h"
#include "prep/level.h"
#include "prep/output_format.h"
#include "prep/pipeline.h"
#include "prep/rebuild.h"
#include "prep/resample.h"
#include "prep/settings.h"
#include "prep/source.h"
#include "prep/tape_gate.h"

namespace ddv::prep {

// What one preparation does with one take: decided from the first pass's measurement
// (planFor), or from the settings alone when the take arrives live.
struct Plan {
  double rate = 44100;  // the input's
  std::size_t channels = 1;
  Source source;
  Mode mode = Mode::kRebuild;           // never kAuto
  std::vector<double> hum;              // frequencies to notch out
  bool followMidpoint = false;          // take the local midpoint off (hum or rumble found)
  double levelFloor = 1e-4;             // the least level believed, full scale
  double nominalCell = 44100.0 / 1379;  // expected cell length, samples at 44,100 Hz
  // The stretches of tape the first pass found (empty: a live take, or none found).
  std::vector<TapeStretch> stretches;
  // The edges' timing spreads measured at the take's start to choose the mode (0: not probed).
  double probedHalfway = 0, probedCrossing = 0;
};

// What a preparation found and did, for the report.
struct PrepFindings {
  TapeGateFindings gate;
  double lowestLevel = 0, highestLevel = 0;  // full scale
  std::size_t outputSamples = 0;
  std::size_t clipped = 0;  // output samples held at 0 or 255
};

// The streaming preparation of one take: interleaved frames in, the converter's 8-bit
// samples out, with a delay of a few hundred milliseconds. Each instance is independent
// (no shared state), so several can run in parallel threads on one take.
//
//   source -> resample to 44.1 kHz -> hum notches -> DC removal -> Gaussian low-pass ->
//   local level -> edges -> tape-rhythm gate and speed map -> rebuilt wave (or the
//   filtered wave, silent outside the tape) -> 8-bit samples
//
// With settings.jobs above 1 the stages run as a pipeline on up to that many threads
// (pipeline.h): each stage still sees the whole take in order, so the samples are the
// same, byte for byte, as on one thread; they come out of push() a few blocks later.
class Preparer {
 public:
  Preparer(const Settings& settings, const Plan& plan);
  ~Preparer();
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  // Takes `count` frames of plan.channels floats (full scale 1) and appends the samples
  // that are ready to `out`.
  void push(const float* frames, std::size_t count, std::vector<std::uint8_t>& out);
  // The end of the take: appends the rest.
  void finish(std::vector<std::uint8_t>& out);
  // After finish().
  PrepFindings findings() const;

 private:
  // A block of the take on its way through the stages.
  struct Block {
    std::vector<float> frames;  // interleaved, as pushed
    bool last = false;          // the end of the take: the stages give out the rest
    std::vector<float> x;       // the signal between the stages; after the level, scaled
    std::vector<float> flat;    // the level's typical swing of the flats
    std::vector<Transition> transitions;
    double settled = 0;            // every later transition lies at or after this input time
    std::size_t inputSamples = 0;  // at 44,100 Hz through the level stage, up to this block
    std::vector<std::uint8_t> out;
  };
  std::vector<Pipeline<Block>::Stage> stages();
  void resample(Block& b);
  void cleanUp(Block& b);
  void lowPass(Block& b);
  void followLevel(Block& b);
  void findEdges(Block& b);
  void gateAndDraw(Block& b);
  void drain(bool wait, std::vector<std::uint8_t>& out);
  void quantise(const std::vector<float>& wave, std::vector<std::uint8_t>& out);
  void emitFiltered(double upTo, std::vector<std::uint8_t>& out);

  Settings settings_;
  Plan plan_;
  Resampler resampler_;
  HumFilter hum_;
  DcRemover dc_;
  GaussianFilter lowPass_;
  MidpointBaseline midpoint_;
  LocalLevel level_;
  EdgeFinder edges_;
  TapeGate gate_;
  EdgeRenderer renderer_;
  // Scratch blocks of the stages, kept to avoid allocating per block; each is used by
  // its own stage alone.
  std::vector<float> taken_, resampled_, dcOut_, lowOut_, midOut_, scaled_, flat_, wave_;
  std::vector<OutputChange> changes_;
  // The filtered mode: the levelled wave waits for the gate's verdicts.
  SlidingBuffer<float> waiting_;
  std::vector<OutputChange> verdicts_;
  std::size_t verdict_ = 0;
  int open_ = 0;
  std::size_t inputSamples_ = 0;  // at 44,100 Hz, through the level stage
  std::size_t written_ = 0;
  std::size_t clipped_ = 0;
  std::vector<std::unique_ptr<Block>> spare_;  // finished blocks, for the next pushes
  std::unique_ptr<Pipeline<Block>> pipeline_;  // last: its threads stop before the stages go
};

// The plan for a take measured by the first pass.
Plan planFor(const Settings& settings, const struct Measurement& measured);

// The plan for a take that arrives live, with no first pass: the channel (or mix, or
// difference) the settings name (the first channel for kBest), the rebuild for kAuto, no
// hum notches, the nominal cell length; the level is followed from -80 dBFS up.
Plan livePlan(const Settings& settings, double rate, std::size_t channels);

}  // namespace ddv::prep
