#pragma once
// The margin benchmark's ideal detector: the physical limit the receivers are measured
// against. It is built from the synthesizer's own channel and knows what no receiver can:
// the exact time of every bit cell (synth::cellTime) and the channel's response to every
// cell, dropouts and wow included; it knows no data bit. Each copy of a record is decided
// by maximum likelihood over the code's sequences.
//
// The biphase code as symbols: cell k's first half carries the level -s(k-1), its second
// half s(k), so the tape is a sum of doublets, s(k) times (+1 on the second half of cell k,
// -1 on the first half of cell k + 1), one per cell boundary, and bit k is 1 exactly when
// s(k) = s(k - 1). Any sequence of s is a tape, so the code's trellis has two states, the
// level s. The response to every boundary's doublet comes from the channel itself: the
// doublets of every eighth boundary rendered alone (the channel is linear in the level),
// without noise.
//
// For white noise the samples are divided by the noise's deviation; for hiss they are
// whitened with the spectrum measured from a take of noise alone (another seed), within
// 100 Hz to 8 kHz (the synthesizer's hiss falls to nothing near the Nyquist frequency while
// the signal does not, which no real take has). After whitening, with y(k) the whitened
// take correlated with the whitened doublet k and R the doublets' correlations, the
// log-likelihood of a sequence is sum s(k) y(k) - s(k - 1) s(k) R(k - 1, k) (Ungerboeck's
// form, the correlations of doublets two or more boundaries apart left out), which a two-
// state Viterbi detector maximises; the same trellis run forwards and backwards (BCJR)
// gives every bit's log-likelihood ratio, which two copies add.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/tape_format.h"
#include "synth/synth.h"

namespace ddv::bench {

// The bits of a copy after its data mark: 64 data bytes and the check byte.
inline constexpr int kCopyBits = 8 * (tape::kRecordBytes + 1);

// What the detector knows of one channel condition (timing, response; not the noise):
// made once and shared by every take on that condition.
class IdealChannel {
 public:
  IdealChannel(const synth::Channel& channel, const synth::TapeImage& image);

  const synth::Channel& channel() const { return channel_; }
  const synth::TapeImage& image() const { return image_; }
  std::size_t samples() const { return samples_; }

  // Every boundary's window: first sample and its doublet's clean response there (from the
  // group of renders holding it), for the boundaries around the copies.
  struct Boundary {
    std::int64_t first = 0;
    int group = 0;
    int length = 0;
  };
  const Boundary& boundary(std::size_t k) const { return boundaries_[k]; }
  const std::vector<float>& render(int group) const { return renders_[group]; }

 private:
  synth::Channel channel_;
  synth::TapeImage image_;
  std::size_t samples_ = 0;
  std::vector<Boundary> boundaries_;         // per boundary of the tape
  std::vector<std::vector<float>> renders_;  // the doublets of every kGroups-th boundary
};

// One copy decided: the Viterbi path's bits and the bits' log-likelihood ratios (> 0: 1).
struct IdealCopy {
  int record = 0;  // from 1
  int copy = 0;    // 1 or 2
  std::array<std::uint8_t, kCopyBits> bits{};
  std::array<float, kCopyBits> llr{};
};

// Decides every copy of the take (`take`: samples as the synthesizer renders them, 8-bit
// steps about the centre). `noiseOnly` is a take of the same noise alone (another seed);
// `whiten` measures its spectrum and whitens within 100 Hz to 8 kHz (hiss), else the
// samples are only divided by its deviation (white noise).
std::vector<IdealCopy> decideCopies(const IdealChannel& known, std::span<const float> take,
                                    std::span<const float> noiseOnly, bool whiten);

}  // namespace ddv::bench
