#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "prep/cell_rhythm.h"
#include "prep/hum.h"
#include "prep/pipeline.h"
#include "prep/source.h"
#include "prep/tape_finder.h"

namespace ddv::prep {

// What the first pass over a take measures for one candidate signal.
struct CandidateMeasure {
  Source source;
  double rhythmSeconds = 0;  // how long its edges keep the tape's cell rhythm
  double tapeSeconds = 0;    // ... inside stretches of tape (not ghosts): the score
  double peakLevel = 0;      // the 99th percentile of its cell-long peaks, full scale
  double typicalLevel = 0;   // the median peak of the stretches in rhythm... of the loud half
  double noiseFloor = 0;     // the 10th percentile of the peaks, full scale
  double dcOffset = 0;       // its mean, full scale
  std::size_t clipped = 0;   // samples at full scale in the channels it is made of
  double cell = 0;           // the median cell length in rhythm, in samples at 44,100 Hz
  double lowFrequency = 0;   // RMS of what lies between 4 and 80 Hz (rumble, a thump), full scale
  Hum hum;
  // The stretches of tape. When there are any, the cell length is theirs (weighted by
  // their length) and the peak level the loudest of theirs: hiss around them sets neither.
  std::vector<TapeStretch> stretches;
};

struct Measurement {
  double rate = 0;
  std::size_t channels = 0;
  std::size_t frames = 0;
  std::vector<CandidateMeasure> candidates;
  std::size_t best = 0;  // the candidate with the most tape (else the most rhythm)
};

// The first pass: each candidate signal (each channel, their mix, their difference)
// through a cheap edge finder (a band-pass to the tape band at about 12 kHz, a Schmitt
// trigger at 0.3 of its recent peak) and the cell rhythm, and the level, DC, clipping
// and hum of each. Interleaved frames in, a Measurement out.
//
// The candidates are independent of each other and of the hum: with `jobs` above 1 each
// follows the take on a thread of its own (pipeline.h), which changes nothing they find.
class Analyser {
 public:
  Analyser(double rate, std::size_t channels, double bitRate, std::size_t jobs = 1);
  ~Analyser();
  void push(const float* frames, std::size_t count);
  // The same, taking the interleaved frames in `frames` without a copy; it is left empty
  // (with a buffer of its own) for the next to be read into.
  void push(std::vector<float>& frames);
  // After the last push.
  Measurement result();

 private:
  // A block of the take on its way through the candidates.
  struct Block {
    std::vector<float> frames;   // interleaved
    std::vector<double> sums;    // per decimated sample, each channel's sum over it
    std::size_t firstIndex = 0;  // the decimated sample number of the first of them
  };
  void push(std::unique_ptr<Block> block);
  // What a candidate's filters carry from sample to sample. Copied into a local for each
  // block (written for speed): there the compiler keeps it in registers across the calls
  // into the rhythm and the finder, and no other thread's writes share its cache lines.
  struct Filters {
    double hpIn = 0, hpOut = 0;
    double lp1 = 0, lp2 = 0, lpIn1 = 0, lpIn2 = 0;
    double envelope = 0;
    double previous = 0;
    double lastCrossing = 0;
    int side = 0;
    double stretchPeak = 0;
    std::size_t inStretch = 0;
    double total = 0;     // the sum of the signal, for its mean
    double mean = 0;      // its slow mean
    double low = 0;       // its mean over about 2 ms: below 80 Hz
    double lowPower = 0;  // the sum of (low - mean)^2
  };
  // The filters' constants, the same for every candidate.
  struct Coefficients {
    double hpA = 0, hpB = 0;
    double lpB0 = 0, lpA1 = 0, lpA2 = 0;
    double release = 0;
    double lowFollow = 0;
    std::size_t stretch = 1;  // decimated samples per cell-long stretch
    double toOutput = 0;      // from analysis samples to samples at 44,100 Hz
  };
  // Each on cache lines of its own: each is written by its own thread.
  struct alignas(64) Track {
    Track(Source s, std::vector<double> w, double nominalCell)
        : source(s), weights(std::move(w)), rhythm(nominalCell), finder(44100) {}
    Source source;
    std::vector<double> weights;
    CellRhythm rhythm;
    TapeFinder finder;
    Filters filters;
    double rhythm44 = 0;             // samples at 44,100 Hz in rhythm
    std::vector<std::size_t> peaks;  // histogram of the stretch peaks, quarter dB from -120 dBFS
    std::vector<std::size_t> cells;  // histogram of the cell length in rhythm, 1/16 sample
  };
  void decimate(Block& b);
  void follow(Track& track, const Block& b) const;
  void step(Track& track, Filters& f, const Coefficients& k, double x, std::size_t index) const;

  double rate_;
  std::size_t channels_;
  std::size_t decimation_;
  double analysisRate_;
  Coefficients coefficients_;
  std::size_t inSum_ = 0;
  std::size_t index_ = 0;  // decimated samples so far
  std::size_t frames_ = 0;
  std::vector<Track> tracks_;
  std::vector<std::size_t> clipped_;  // per channel
  std::vector<double> sums_;          // per channel, the current decimated sample's
  HumMeter hum_;
  std::vector<std::unique_ptr<Block>> spare_;
  std::unique_ptr<Pipeline<Block>> pipeline_;  // last: its threads stop before the rest goes
};

}  // namespace ddv::prep
