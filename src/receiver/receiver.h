#pragma once
// The second receiver: from samples to a soft value for every bit cell.
//
//   samples -> timing (its own cell clock) -> a window per cell boundary -> a linear filter
//   learned from copies that pass their check -> calibrated log-likelihood ratios -> sink
//
// Timing. The biphase code changes level at every cell boundary; the receiver correlates
// the samples with a doublet (+ the half cell before a boundary, - the half cell after
// it), from running sums, so any position costs three look-ups. Acquiring: over blocks of
// 128 cells it finds the cell rate as the strongest lines (0.8 to 1.25 times the nominal
// one) in the spectrum of the doublet's size, and about each line searches every cell
// length and every phase finely for the largest mean doublet; it locks when that stands
// clearly above the other phases. Hiss alone shows no line strong enough to be searched.
// Tracking: an early-late detector (the doublet a sixteenth of a cell either side) drives
// a second-order loop that follows speed drift, wow and flutter; its error is scaled by
// the slow mean level, so through a dropout the clock coasts. When the doublet at the
// boundaries no longer stands above the one a quarter cell off, lock is lost (a cut, the
// tape's end, a gap) and the search begins again.
//
// Soft values. Around every boundary the samples are read at 97 points a 32nd of the cell
// apart (a cell and a half either side, the cell length following the clock); a linear
// filter of them estimates the boundary's level s (+1 or -1; bit k is 1 when s(k) =
// s(k-1)). The filter starts as the plain doublet; once copies pass their check (the
// receiver frames its own bits: a data mark of eight 1 bits after 0 bits, then 64 data
// bytes and a check byte), their known levels train it by least squares, which learns the
// tape's own cell shape and the colour of its noise. Each estimate is turned into a log-
// likelihood ratio from its distribution over the last cells (the level of its two
// clusters and their spread), the level taken locally so that a dropout's cells come out
// weak; the bit's ratio follows from the two boundaries' ratios. Cells leave the receiver
// 2048 cells after they were read, decided with the filter as trained by then.
//
// Memory is bounded: the samples are kept from the oldest cell still to be timed, the
// windows of the cells still to be sent, and the training's sums (97 x 97).

#include <cstdint>
#include <memory>
#include <span>

namespace ddv::receiver {

// One bit cell: where it starts (0-based sample of the samples given) and its log-
// likelihood ratio (> 0: a 1 bit; its size how sure).
struct SoftBit {
  std::int64_t at = 0;
  float llr = 0;
};

// Where the soft bits go, a batch at a time, in order.
class SoftBitSink {
 public:
  virtual ~SoftBitSink() = default;
  virtual void take(std::span<const SoftBit> bits) = 0;
};

struct ReceiverSettings {
  double sampleRate = 44100;
  double cellsPerSecond = 1379;  // the tape format's nominal bit rate
};

class Receiver {
 public:
  explicit Receiver(SoftBitSink& sink, const ReceiverSettings& settings = {});
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Samples in any scale about 0.
  void push(std::span<const float> samples);
  // The prepared stream: 8-bit unsigned samples about 128.
  void push(std::span<const std::uint8_t> samples);
  // The end of the samples: every cell still held is sent.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ddv::receiver
