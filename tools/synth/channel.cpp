// The channel: from biphase levels on tape to the samples of a sound card.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "synth/interference.h"
#include "synth/random.h"
#include "synth/synth.h"

namespace ddv::synth {
namespace {

constexpr double kPi = std::numbers::pi;
// Corner of the high-pass that turns white noise into hiss in noiseSamples.
constexpr double kHissCornerHz = 1000;

// First-order high-pass, bilinear transform with prewarping.
class HighPass {
 public:
  // `hz` must lie below rate / 2, where the tangent runs off to infinity. For 20 Hz at 352800 Hz k
  // is about 0.000178, so b_ is about 0.99982 and a_ about 0.99964: very close to 1, which is why
  // the state is kept in double.
  HighPass(double hz, double rate) {
    const double k = std::tan(kPi * hz / rate);
    b_ = 1.0 / (1.0 + k);
    a_ = (1.0 - k) / (1.0 + k);
  }
  double step(double x) {
    // A constant input makes x - x1_ zero, so what remains of y1_ dies away by the factor a_ at
    // each step. The steps must come in time order, one per inner sample.
    const double y = b_ * (x - x1_) + a_ * y1_;
    x1_ = x;
    y1_ = y;
    return y;
  }

 private:
  double b_, a_, x1_ = 0, y1_ = 0;
};

// Second-order low- or high-pass (the usual biquad), bilinear transform with prewarping.
// The two differ only in the sign of the cosine and of the middle tap.
class Biquad {
 public:
  enum class Pass { Low, High };
  // `q` the resonance; without it Butterworth's (1/sqrt 2).
  Biquad(Pass pass, double hz, double rate, double q = 0) {
    const double w = 2.0 * kPi * hz / rate;
    // q = 0 means no q was given; dividing by sqrt 2 is the same as 2 * q with q = 0.7071.
    const double alpha = q > 0 ? std::sin(w) / (2.0 * q) : std::sin(w) / std::numbers::sqrt2;
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    sign_ = pass == Pass::Low ? 1.0 : -1.0;
    // The gain is 1 in the passband for both kinds. At 0 Hz the low-pass taps add up to 4 * b0_,
    // which equals the denominator; the high-pass taps 1, -2, 1 add up to 0 and block it.
    b0_ = (1.0 - sign_ * c) / 2.0 / a0;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
  }
  double step(double x) {
    const double y = b0_ * (x + 2.0 * sign_ * x1_ + x2_) - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double sign_, b0_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// First-order all-pass: every frequency passes at full level, delayed by a phase that
// turns from 0 to 180 degrees about `hz`, so the wave's shape is distorted.
class AllPass {
 public:
  AllPass(double hz, double rate) {
    const double k = std::tan(kPi * hz / rate);
    // With `hz` at a quarter of the rate k is 1 and a_ is 0, and the section becomes a plain delay
    // of one sample. At 0 Hz both sides of the recursion carry the factor 1 + a_, so the level is
    // kept.
    a_ = (k - 1.0) / (k + 1.0);
  }
  double step(double x) {
    const double y = a_ * x + x1_ - a_ * y1_;
    x1_ = x;
    y1_ = y;
    return y;
  }

 private:
  double a_, x1_ = 0, y1_ = 0;
};

// Refuses settings that the rendering below cannot work with, before any memory is taken for
// samples. The conditions written as !(...) refuse NaN too, since every comparison with NaN is
// false.
void checkChannel(const Channel& ch) {
  if (!(ch.sampleRate >= 1000 && ch.sampleRate <= 1e6))
    throw SynthError("sample rate out of range");
  if (!(ch.bitRate > 0)) throw SynthError("bit rate must be positive");
  if (!(ch.speedError > -0.5 && ch.speedError < 1.0)) throw SynthError("speed error out of range");
  // Together below 0.5, wow and flutter leave the speed factor above 0.5 before drift is counted,
  // so the tape does not stop or run backwards because of them.
  if (!(ch.wow >= 0 && ch.flutter >= 0 && ch.wow + ch.flutter < 0.5)) {
    throw SynthError("wow and flutter must be positive and below 50 % together");
  }
  if (!(ch.wowHz > 0 && ch.flutterHz > 0))
    throw SynthError("wow and flutter rates must be positive");
  if (ch.oversample < 1 || ch.oversample > 64) throw SynthError("oversampling out of range 1..64");
  // The filters run at the oversampled rate, so their limit is half of that: 44100 Hz times 8
  // gives 352800, and a corner must be below 176400 Hz. Zero is let through for the filters that
  // can be switched off.
  const double inner = ch.sampleRate * ch.oversample;
  if (ch.highPassHz < 0 || ch.highPassHz >= inner / 2)
    throw SynthError("high-pass frequency out of range");
  if (ch.lowPassHz < 0 || ch.lowPassHz >= inner / 2)
    throw SynthError("low-pass frequency out of range");
  if (!(ch.lowPassQ > 0)) throw SynthError("low-pass Q must be positive");
  if (!(ch.silenceBefore >= 0 && ch.silenceAfter >= 0))
    throw SynthError("silence cannot be negative");
  if (!(std::fabs(ch.speedDrift) < 0.05))
    throw SynthError("speed drift out of range (below 5 % a second)");
  if (!(ch.gainSwingDb >= 0 && ch.gainSwingDb <= 40 && ch.gainSwingSeconds > 0)) {
    throw SynthError("gain swing out of range");
  }
  if (ch.bandLowHz < 0 || ch.bandLowHz >= inner / 2)
    throw SynthError("band frequency out of range");
  if (ch.allPassStages < 0 || ch.allPassStages > 16 ||
      !(ch.allPassHz > 0 && ch.allPassHz < inner / 2)) {
    throw SynthError("all-pass out of range");
  }
  if (ch.humHarmonics < 1 || ch.humHarmonics > 40 || !(ch.humHz > 0))
    throw SynthError("hum out of range");
  if (ch.clicks < 0 || ch.clicks > 10000) throw SynthError("clicks out of range");
  if (ch.printThroughDb && !(*ch.printThroughDb <= 0 && *ch.printThroughDb >= -120 &&
                             std::fabs(ch.printThroughSeconds) <= 3600)) {
    throw SynthError("print-through out of range (0 to -120 dB, at most an hour away)");
  }
  // A length above zero also keeps the ramp in dropoutGain, a quarter of the length at most, from
  // being zero.
  for (const Dropout& d : ch.dropouts) {
    if (!(d.length > 0 && d.level >= 0))
      throw SynthError("a dropout needs a length and a level >= 0");
  }
}

// Tape position in cells reached `tau` seconds after the tape part began.
double cellsAt(const Channel& ch, double tau) {
  // The integral of the speed in cellRateAt: change one and the other must follow, as cellTime
  // relies on both. Each 1 - cos term is the integral of a sine and is 0 at tau = 0, so the
  // position starts at cell 0. A drift of 0.01 alone gives 10 + 0.01 * 100 / 2 = 10.5 seconds'
  // worth of cells after 10 s. Before the tape begins the speed is constant and the position
  // negative.
  const double rate = ch.bitRate * (1.0 + ch.speedError);
  if (tau <= 0) return rate * tau;
  double x = tau + ch.speedDrift * tau * tau / 2;
  if (ch.wow > 0)
    x += ch.wow * (1.0 - std::cos(2.0 * kPi * ch.wowHz * tau)) / (2.0 * kPi * ch.wowHz);
  if (ch.flutter > 0) {
    x += ch.flutter * (1.0 - std::cos(2.0 * kPi * ch.flutterHz * tau)) / (2.0 * kPi * ch.flutterHz);
  }
  return rate * x;
}

// Cells per second at `tau`, the derivative of cellsAt, which cellTime uses as the slope for its
// steps.
double cellRateAt(const Channel& ch, double tau) {
  const double rate = ch.bitRate * (1.0 + ch.speedError);
  if (tau <= 0) return rate;
  return rate * (1.0 + ch.speedDrift * tau + ch.wow * std::sin(2.0 * kPi * ch.wowHz * tau) +
                 ch.flutter * std::sin(2.0 * kPi * ch.flutterHz * tau));
}

// Mean tape level over half-cell positions [u0, u1); silence (0) outside the tape.
double meanLevel(std::span<const std::int8_t> levels, double u0, double u1) {
  const auto level = [&](double u) {
    const double h = std::floor(u);
    return (h >= 0 && h < static_cast<double>(levels.size())) ? levels[static_cast<std::size_t>(h)]
                                                              : 0;
  };
  // An empty or reversed span has no mean; the level at its start stands in and the division by
  // zero below is avoided.
  if (!(u1 > u0)) return level(u0);
  double sum = 0;
  double u = u0;
  while (u < u1) {
    // Each piece ends at the next half-cell border or at u1, so the level is constant within it.
    // From 2.75 to 3.25 with levels 1 and -1 the sum is 0.25 - 0.25 = 0: an edge inside a
    // sub-sample gives a value in between instead of jumping to the nearest sub-sample.
    const double next = std::min(std::floor(u) + 1.0, u1);
    sum += level(u) * (next - u);
    u = next;
  }
  return sum / (u1 - u0);
}

// The factor for the level at `t` seconds into the recording. Where dropouts overlap the lowest
// gain counts; they are not multiplied.
double dropoutGain(const Channel& ch, double t) {
  double gain = 1.0;
  for (const Dropout& d : ch.dropouts) {
    const double end = d.at + d.length;
    if (t < d.at || t >= end) continue;
    // Raised-cosine edges of at most 1 ms, so the level does not jump. For 5 ms down to 0.3 the
    // ramp is 1 ms; 0.5 ms inside, shape is 0.5 and the gain 1 - 0.7 * 0.5 = 0.65.
    const double ramp = std::min(d.length / 4.0, 0.001);
    const double into = std::min(t - d.at, end - t);
    const double shape = into >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(kPi * into / ramp);
    gain = std::min(gain, 1.0 - (1.0 - d.level) * shape);
  }
  return gain;
}

// Noise for the whole recording at the output rate, repeatable from the seed. It is scaled by the
// RMS measured after filtering, so white noise and hiss reach the same level for the same snrDb.
std::vector<double> noiseSamples(const Channel& ch, std::size_t count) {
  std::vector<double> noise(count);
  Random random(ch.seed);
  for (double& n : noise) n = random.gaussian();
  if (ch.noise == Noise::Hiss) {
    HighPass hp(kHissCornerHz, ch.sampleRate);
    // This filter runs at the output rate, not the oversampled one, so a corner at or above half
    // the sample rate cannot be built here and the low-pass is left out. The 1.0 below just gives
    // an unused filter a valid frequency.
    const bool lowPass = ch.lowPassHz > 0 && ch.lowPassHz < ch.sampleRate / 2;
    Biquad lp(Biquad::Pass::Low, lowPass ? ch.lowPassHz : 1.0, ch.sampleRate, ch.lowPassQ);
    for (double& n : noise) {
      n = hp.step(n);
      if (lowPass) n = lp.step(n);
    }
  }
  double power = 0;
  for (double n : noise) power += n * n;
  const double rms = count > 0 ? std::sqrt(power / static_cast<double>(count)) : 0;
  // A swing of 90 at 30 dB asks for an RMS of 90 / 31.6, about 2.85 steps.
  const double target = ch.swing / std::pow(10.0, ch.snrDb / 20.0);
  const double scale = rms > 0 ? target / rms : 0;
  for (double& n : noise) n *= scale;
  return noise;
}

// The ghost of the signal, moved by a whole number of samples (a fraction of a sample is
// nothing beside a second or two).
void addPrintThrough(std::vector<float>& wave, const Channel& ch) {
  const double gain = std::pow(10.0, *ch.printThroughDb / 20.0);
  const auto shift =
      static_cast<std::ptrdiff_t>(std::lround(ch.printThroughSeconds * ch.sampleRate));
  // The ghost is taken from a copy: reading from `wave` while adding to it would make ghosts of
  // the ghost.
  const std::vector<float> signal = wave;
  const auto size = static_cast<std::ptrdiff_t>(wave.size());
  // A positive shift starts the loop at `shift`, a negative one (a pre-echo) ends it |shift|
  // samples early. Either way n - shift stays inside the signal, and a shift longer than the wave
  // adds nothing.
  for (std::ptrdiff_t n = std::max<std::ptrdiff_t>(0, shift); n < size && n - shift < size; ++n) {
    wave[static_cast<std::size_t>(n)] +=
        static_cast<float>(gain * signal[static_cast<std::size_t>(n - shift)]);
  }
}

}  // namespace

// Zero switches a filter off in renderWaveform; the rest of the channel keeps its defaults.
Channel sharpChannel() {
  Channel ch;
  ch.highPassHz = 0;
  ch.lowPassHz = 0;
  return ch;
}

// The inverse of cellsAt, given in seconds from the start of the recording, silence included. At
// constant speed the first guess is already exact: 1379 cells at 1379 a second end 1 s after the
// silence.
double cellTime(const Channel& ch, double cells) {
  const double rate = ch.bitRate * (1.0 + ch.speedError);
  double tau = cells / rate;
  if (tau > 0 && (ch.wow > 0 || ch.flutter > 0 || ch.speedDrift != 0)) {
    for (int i = 0; i < 50; ++i) {
      // Newton's method: the error in cells divided by the cells per second there. It stops when a
      // step is below 1e-13 s, or after 50 steps.
      const double step = (cellsAt(ch, tau) - cells) / cellRateAt(ch, tau);
      tau -= step;
      if (std::fabs(step) < 1e-13) break;
    }
  }
  return ch.silenceBefore + tau;
}

double recordingSeconds(const Channel& ch, std::size_t cells) {
  return cellTime(ch, static_cast<double>(cells)) + ch.silenceAfter;
}

std::vector<Dropout> spreadDropouts(const Channel& ch, std::size_t cells, int count, double length,
                                    double level) {
  std::vector<Dropout> out;
  const double start = cellTime(ch, 0);
  const double span = cellTime(ch, static_cast<double>(cells)) - start;
  for (int k = 1; k <= count; ++k) {
    // The centres divide the tape part into count + 1 equal stretches: three dropouts lie at 1/4,
    // 1/2 and 3/4 of it. Half the length is taken off because a dropout is stored by its start.
    out.push_back({start + span * k / (count + 1) - length / 2, length, level});
  }
  return out;
}

std::vector<float> renderWaveform(std::span<const std::int8_t> halfLevels, const Channel& ch) {
  checkChannel(ch);
  const std::size_t cells = halfLevels.size() / 2;
  const auto samples =
      static_cast<std::size_t>(std::ceil(recordingSeconds(ch, cells) * ch.sampleRate));
  const int os = ch.oversample;
  const double inner = ch.sampleRate * os;
  const bool useHp = ch.highPassHz > 0;
  const bool useLp = ch.lowPassHz > 0;
  HighPass hp(useHp ? ch.highPassHz : 1.0, inner);
  Biquad lp(Biquad::Pass::Low, useLp ? ch.lowPassHz : 1.0, inner, ch.lowPassQ);
  const bool dropouts = !ch.dropouts.empty();
  const bool band = ch.bandLowHz > 0;
  Biquad bandLow(Biquad::Pass::High, band ? ch.bandLowHz : 1.0, inner);
  std::vector<AllPass> allPasses(static_cast<std::size_t>(ch.allPassStages),
                                 AllPass(ch.allPassHz, inner));

  std::vector<float> wave(samples);
  // Tape position (in half cells) at the start of the sample; within a sample the speed
  // is taken as constant, which wow and flutter of a few hertz allow to far below 1e-9.
  double uStart = 2.0 * cellsAt(ch, -ch.silenceBefore);
  for (std::size_t n = 0; n < samples; ++n) {
    const double uEnd =
        2.0 * cellsAt(ch, static_cast<double>(n + 1) / ch.sampleRate - ch.silenceBefore);
    double sum = 0;
    double u0 = uStart;
    for (int j = 0; j < os; ++j) {
      const double m = static_cast<double>(n) * os + j;
      // The last sub-sample ends at uEnd itself rather than at a computed value, so the spans join
      // without gap or overlap from one sample to the next.
      const double u1 = j + 1 == os ? uEnd : uStart + (uEnd - uStart) * (j + 1) / os;
      double x = meanLevel(halfLevels, u0, u1);
      u0 = u1;
      // Level changes belong to the tape and come before the filters, which then smooth them as
      // they do the signal. The gain is taken at the middle of the sub-sample.
      if (dropouts) x *= dropoutGain(ch, (m + 0.5) / inner);
      if (ch.gainSwingDb > 0) {
        const double t = (m + 0.5) / inner;
        x *= std::pow(10.0, ch.gainSwingDb / 20 * std::sin(2.0 * kPi * t / ch.gainSwingSeconds));
      }
      if (useHp) x = hp.step(x);
      if (band) x = bandLow.step(x);
      if (useLp) x = lp.step(x);
      for (AllPass& a : allPasses) x = a.step(x);
      sum += x;
    }
    uStart = uEnd;
    // The mean of the sub-samples brings the rate back down. The levels were unscaled until here;
    // swing turns them into sample steps.
    wave[n] = static_cast<float>(sum / os * ch.swing * (ch.inverted ? -1.0 : 1.0));
  }
  // The print-through comes before offset, noise and interference, so the ghost holds the tape
  // signal alone.
  if (ch.printThroughDb) addPrintThrough(wave, ch);
  if (ch.dcOffset != 0) {
    for (float& v : wave) v = static_cast<float>(v + ch.dcOffset);
  }
  if (ch.noise != Noise::None) {
    const std::vector<double> noise = noiseSamples(ch, samples);
    for (std::size_t n = 0; n < samples; ++n) wave[n] = static_cast<float>(wave[n] + noise[n]);
  }
  addInterference(wave, ch);
  return wave;
}

std::vector<std::uint8_t> quantise8(std::span<const float> wave) {
  std::vector<std::uint8_t> out(wave.size());
  for (std::size_t n = 0; n < wave.size(); ++n) {
    // Silence lies at 128. A value of 90 becomes 218, while 200 would be 328 and is clipped to
    // 255; without the clamp the cast would not hold it.
    const double v = 128.0 + std::round(static_cast<double>(wave[n]));
    out[n] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

}  // namespace ddv::synth
