#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "prep/sliding_buffer.h"

namespace ddv::prep {

// Removes the DC offset and any slow drift, as a stream: subtracts from each sample the
// mean of the `window` samples around it (fewer at the ends). The window (50 ms in use)
// is far longer than a bit cell, so the flat parts of the wave do not droop. Each output
// lags its input by window / 2 samples until finish().
class DcRemover {
 public:
  explicit DcRemover(std::size_t window);
  void push(const float* x, std::size_t count, std::vector<float>& out);
  void finish(std::vector<float>& out);
  // The mean of everything pushed: the offset removed.
  double meanOffset() const { return count_ > 0 ? total_ / static_cast<double>(count_) : 0; }

 private:
  void giveOut(std::vector<float>& out);

  std::size_t half_;
  std::vector<float> ring_;  // the last 2 half_ + 1 samples, by position modulo its size
  std::size_t next_ = 0;     // the next sample to give out
  std::size_t inAt_ = 0, outAt_ = 0,
              leaveAt_ = 0;  // the ring places of the newest, next_, and next_ - half_
  double windowSum_ = 0;     // of the samples from max(0, next_ - half_) to count_ - 1
  double total_ = 0;
  std::size_t count_ = 0;
};

// Removes the DC offset of a whole signal; returns the mean offset.
double removeDc(std::vector<float>& x, std::size_t window);

// The level tracked along the tape: the typical peak swing is the median of the peaks of
// the `stretch`-sample stretches within `halfWindow` stretches either side. A median of
// many peaks ignores clicks, clipping and dropouts; taken locally it follows a recorder's
// automatic gain and worn tape, where one level for the whole take closes the gate in the
// quiet phases. The signal is scaled so that this swing becomes `target`; each sample
// also gets the typical swing of the flats there (the median of the stretches' mean
// magnitude, scaled alike), for the edge finder's thresholds. `floor` (full scale) is the
// least level believed: quieter stretches are scaled as if at the floor, so that silence
// and noise stay small.
class LocalLevel {
 public:
  LocalLevel(std::size_t stretch, std::size_t halfWindow, double target, double floor);
  void push(const float* x, std::size_t count, std::vector<float>& scaled,
            std::vector<float>& flat);
  void finish(std::vector<float>& scaled, std::vector<float>& flat);
  // The least and greatest level met, full scale (0 before any).
  double lowestLevel() const { return lowest_; }
  double highestLevel() const { return highest_; }

 private:
  struct Level {
    float peak;
    float flat;
  };
  void closeStretch();
  Level anchor(std::size_t stretch);
  void emit(std::size_t upToStretch, std::vector<float>& scaled, std::vector<float>& flat);

  std::size_t stretch_, halfWindow_;
  double target_, floor_;
  SlidingBuffer<float> samples_;
  SlidingBuffer<Level> stretches_;  // each whole stretch's peak and mean magnitude
  float peak_ = 0;
  double magnitude_ = 0;
  std::size_t inStretch_ = 0;
  std::size_t emitted_ = 0;  // stretches given out
  std::size_t anchorAt_[2] = {static_cast<std::size_t>(-1), static_cast<std::size_t>(-1)};
  Level anchorLevel_[2] = {};
  std::vector<float> scratch_;
  double lowest_ = 0, highest_ = 0;
};

}  // namespace ddv::prep

namespace ddv::prep {

// The signal's midpoint, followed through interference: the mean of the highest and the
// lowest sample within `window` samples (a cell and a half, so that both of the tape's
// levels are always in it), smoothed over `smooth` samples, is taken from each sample.
// A mean over 50 ms cannot follow hum or rumble of 50 to 500 Hz; the midpoint of a cell
// and a half can, and the tape's own levels hold it in place. Each output lags its
// input by window / 2 + smooth / 2 samples until finish().
class MidpointBaseline {
 public:
  MidpointBaseline(std::size_t window, std::size_t smooth);
  void push(const float* x, std::size_t count, std::vector<float>& out);
  void finish(std::vector<float>& out);

 private:
  void addMidpoint(std::vector<float>& out);
  void giveOut(std::vector<float>& out);

  std::size_t half_, smoothHalf_;
  SlidingBuffer<float> x_;
  SlidingBuffer<float> mid_;  // the unsmoothed midpoint of each sample
  std::deque<std::size_t> highs_,
      lows_;                 // positions whose samples may still be a window's extremes
  std::size_t nextMid_ = 0;  // the next sample to find the midpoint of
  std::size_t next_ = 0;     // the next sample to give out
  double smoothSum_ = 0;     // of the midpoints from max(0, next_ - smoothHalf_) to nextMid_ - 1
};

}  // namespace ddv::prep
