#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace ddv::prep {

// One stretch of tape in a take, as the first pass finds it. Times in seconds of the
// input, levels full scale.
struct TapeStretch {
  double start = 0, end = 0;
  double level = 0;          // the mean of its cell-long peaks
  double cell = 0;           // its cell length, in samples at 44,100 Hz
  double rhythmSeconds = 0;  // how much of it kept the cell rhythm
  double hissBefore = 0;     // the level of what lies between it and the stretch before
  double hissAfter = 0;      // ... and the stretch after (or the take's ends)
  bool ghost = false;        // print-through: weaker than the tape next to it, in a gap
};

// Tells the tape from hiss by its own structure, block by block (50 ms): a stretch is
// a run of blocks whose edges keep the cell rhythm over most of their length (with short
// lapses for dropouts and noise), and it is tape only when somewhere it holds the rhythm
// for kTapeRunCells cells in a row: the leader's long run of identical cells does, and so
// do the records, but hiss, however long, makes runs of a few dozen cells at most. Only
// such stretches give the cell length and the level; what lies between is hiss.
//
// A step of the level by kStepDb within a stretch splits it, and a stretch that is
// kStepDb weaker than the tape next to it, within kGhostReach, with no tape on its
// other side, is print-through (a neighbouring layer of the tape printed onto this one,
// 10 to 20 dB down, a second or two early or late): reported, never taken for a file.
//
// Memory: the finished stretches (one per file, and at most kMaxStretches) and a few
// blocks.
class TapeFinder {
 public:
  static constexpr int kTapeRunCells = 256;
  static constexpr double kStepDb = 6;
  static constexpr double kGhostReach = 2.5;  // seconds
  static constexpr std::size_t kMaxStretches = 4096;

  // `rate`: the times given are in samples at this rate.
  explicit TapeFinder(double rate);
  // The rhythm's news at an edge: `inRhythm` samples just found in rhythm, the current
  // run's cells and the tracked cell length (samples at 44,100 Hz).
  void rhythm(double inRhythm, int runCells, double cell);
  // A cell-long peak of the signal, ending at `time`.
  void peak(double time, double level);
  // The take ended at `time`: the stretches found.
  std::vector<TapeStretch> finish(double time);

 private:
  struct Block {
    double start = 0, end = 0;
    double inRhythm = 0;
    double peakSum = 0;
    std::size_t peaks = 0;
    int longestRun = 0;
    double cellSum = 0;
    std::size_t cells = 0;
    bool lapse = false;  // out of rhythm inside a stretch
    double db = 0;       // its level for the step test: a lapse's is the last block's before it
    double level() const { return peaks > 0 ? peakSum / double(peaks) : 0; }
  };
  // A stretch being gathered.
  struct Open {
    TapeStretch s;
    double peakSum = 0;
    std::size_t peaks = 0;
    double cellSum = 0;
    std::size_t cells = 0;
    int longestRun = 0;
    double blockLevels = 0;  // the sum of its blocks' levels, should it be hiss after all
    std::size_t blocks = 0;
  };
  static constexpr std::size_t kStepBlocks = 4;  // the level is compared over 200 ms either side

  void closeBlock();
  void take(const Block& b);
  void commit(const Block& b);
  void close();
  void hiss(const Block& b);

  double rate_;
  double blockLength_;
  Block block_;
  bool open_ = false;
  Open current_;
  std::vector<Block> recent_;  // the last blocks of the open stretch, not yet in it
  std::vector<Block> lapsed_;  // those blocks
  double lastDb_ = 0;          // of the last block in rhythm
  double hissSum_ = 0;
  std::size_t hissCount_ = 0;
  std::vector<TapeStretch> found_;
};

}  // namespace ddv::prep
