#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace ddv::prep {

// Mains hum: a line at 50 or 60 Hz and its harmonics, added by a cheap interface, a
// ground loop or the recorder's power supply. Measured on the whole take, removed by
// narrow notches where found.

// The mains frequencies and how many of their harmonics are looked at.
inline constexpr double kMainsHz[] = {50, 60};
inline constexpr int kHarmonics = 8;

// What was found in one signal.
struct Hum {
  double hz = 0;                  // 50 or 60; 0 when none was found
  std::vector<double> harmonics;  // the frequencies found (the fundamental and its multiples)
  double amplitude = 0;           // of the strongest, full scale
};

// The complex amplitude of every hum frequency and of a reference beside each, second by
// second, for each of the recording's channels. A mix or difference of channels has the
// same mix or difference of amplitudes, so the channels are measured once for every
// candidate signal.
class HumMeter {
 public:
  HumMeter(double rate, std::size_t channels);
  // Interleaved frames.
  void push(const float* frames, std::size_t count);
  // The hum in the signal sum over c of weights[c] x channel c.
  Hum found(const std::vector<double>& weights) const;

 private:
  template <std::size_t N>
  void pushFrames(const float* frames, std::size_t count);
  void closeBlock();

  std::size_t channels_;
  std::size_t decimation_;
  std::size_t blockLength_;          // decimated samples per block: one second
  std::vector<double> frequencies_;  // every hum frequency, then every reference
  std::vector<double> coefficients_;
  std::vector<double> sums_;  // per channel: the current decimated sample's sum
  std::size_t inSum_ = 0;
  std::size_t inBlock_ = 0;
  std::vector<double> s1_, s2_;  // Goertzel state per channel and frequency
  // Per channel and frequency, the amplitudes of the finished blocks.
  std::vector<std::vector<std::complex<double>>> blocks_;
};

// Notches at the given frequencies (3 Hz wide), as a stream at `rate`.
class HumFilter {
 public:
  HumFilter(const std::vector<double>& frequencies, double rate);
  void apply(float* x, std::size_t count);
  bool empty() const { return notches_.empty(); }

 private:
  struct Notch {
    double b1, a1, a2, gain;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  std::vector<Notch> notches_;
};

}  // namespace ddv::prep
