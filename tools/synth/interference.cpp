/*
 * Adds hum, rumble, a thump and clicks to a finished waveform, and separately makes speech-like
 * sound for a channel of its own. addInterference looks at the channel's settings and runs a
 * helper for each disturbance asked for; the helpers add to the same wave in place, in sample
 * steps, and leave its length alone. The thump and the clicks share one damped burst and are
 * placed by the length of the silence before the tape. speechLike does not touch that wave: it
 * builds syllables from pulses and moving resonances, filters them and scales the result to a
 * peak. Both random sources start from the caller's seed, so equal settings give equal sound.
 */
#include "synth/interference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth/random.h"

namespace ddv::synth {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRumbleHz = 25;
constexpr double kThumpHz = 9;        // a heavy mechanism's swing
constexpr double kThumpDecay = 0.08;  // seconds
constexpr double kClickHz = 3000;
constexpr double kClickDecay = 0.0003;  // seconds
constexpr double kSpeechBandHz = 4000;

void addHum(std::vector<float>& wave, const Channel& ch) {
  // The amplitude of the first component; each later one is humHarmonicLevel times the one before.
  // 10 steps at a level of 0.6 give 10, 6 and 3.6. The k added to the phase sets the components
  // apart, so they do not all start from zero together.
  double amplitude = ch.humSteps;
  for (int k = 1; k <= ch.humHarmonics; ++k) {
    const double w = 2 * kPi * ch.humHz * k / ch.sampleRate;
    for (std::size_t n = 0; n < wave.size(); ++n) {
      wave[n] += static_cast<float>(amplitude * std::sin(w * double(n) + k));
    }
    amplitude *= ch.humHarmonicLevel;
  }
}

// Noise through two one-pole low-passes at 25 Hz, scaled to its RMS.
void addRumble(std::vector<float>& wave, const Channel& ch) {
  // The constant gives the rumble a different seed from noiseSamples, which uses ch.seed itself;
  // with the same seed both would be made from the same random values.
  Random random(ch.seed ^ 0x5275'6d62'6c65ull);
  const double a = std::exp(-2 * kPi * kRumbleHz / ch.sampleRate);
  std::vector<double> r(wave.size());
  double s1 = 0, s2 = 0, power = 0;
  for (double& v : r) {
    s1 = a * s1 + (1 - a) * random.gaussian();
    s2 = a * s2 + (1 - a) * s1;
    v = s2;
    power += v * v;
  }
  // Filters this low leave little of the noise, so the scale comes from the RMS measured after
  // them. An empty or silent result gets scale 0 instead of a division by zero.
  const double rms = r.empty() ? 0 : std::sqrt(power / double(r.size()));
  const double scale = rms > 0 ? ch.rumbleSteps / rms : 0;
  for (std::size_t n = 0; n < wave.size(); ++n) wave[n] += static_cast<float>(scale * r[n]);
}

// A damped oscillation of `hz` from time `at` (seconds), decaying with `decay`.
void addBurst(std::vector<float>& wave, const Channel& ch, double at, double amplitude, double hz,
              double decay) {
  // A start before the recording is moved to sample 0; a negative value must not reach the
  // unsigned cast. A start beyond the end leaves first >= last and adds nothing.
  const auto first = static_cast<std::size_t>(std::max(0.0, at * ch.sampleRate));
  // After 8 decay times the burst is down to about 0.0003 of its start and is cut off. A click at
  // 44100 Hz takes 106 samples.
  const auto last =
      std::min(wave.size(), first + static_cast<std::size_t>(8 * decay * ch.sampleRate) + 1);
  for (std::size_t n = first; n < last; ++n) {
    // Time runs from the exact `at`, not from the whole sample `first`. With pi / 2 added the sine
    // starts at its peak, so the burst sets in at full amplitude.
    const double t = (double(n) - at * ch.sampleRate) / ch.sampleRate;
    wave[n] +=
        static_cast<float>(amplitude * std::exp(-t / decay) * std::sin(2 * kPi * hz * t + kPi / 2));
  }
}

}  // namespace

void addInterference(std::vector<float>& wave, const Channel& ch) {
  if (ch.humSteps > 0) addHum(wave, ch);
  if (ch.rumbleSteps > 0) addRumble(wave, ch);
  // The thump comes as the key goes down, early in the silence before the tape; clicks
  // are spread over that silence.
  if (ch.thumpSteps > 0)
    addBurst(wave, ch, 0.2 * ch.silenceBefore, ch.thumpSteps, kThumpHz, kThumpDecay);
  for (int k = 0; k < ch.clicks; ++k) {
    // The clicks keep to the stretch from 0.3 to 0.9 of the silence, after the thump's start at
    // 0.2. Four of them fall at 0.375, 0.525, 0.675 and 0.825 of it, with alternating sign.
    const double at = ch.silenceBefore * (0.3 + 0.6 * (k + 0.5) / ch.clicks);
    addBurst(wave, ch, at, (k % 2 ? -1 : 1) * ch.clickSteps, kClickHz, kClickDecay);
  }
}

std::vector<float> speechLike(std::size_t samples, double rate, double level, std::uint64_t seed) {
  Random random(seed ^ 0x5370'6565'6368ull);
  std::vector<float> out(samples, 0.0f);
  double t = 0.1 * random.uniform();
  double peak = 0;
  std::vector<double> y(samples, 0.0);
  // One syllable per round, each with its own length, pitch, resonances and perhaps hiss, then a
  // pause. The last syllable is cut at the end of the buffer.
  while (t < double(samples) / rate) {
    const double length = 0.12 + 0.2 * random.uniform();  // a syllable
    const double pitch = 100 + 120 * random.uniform();
    const double f1 = 300 + 500 * random.uniform(), f1End = 300 + 500 * random.uniform();
    const double f2 = 900 + 1500 * random.uniform(), f2End = 900 + 1500 * random.uniform();
    const bool hiss = random.uniform() < 0.3;
    const auto first = static_cast<std::size_t>(t * rate);
    const auto last = std::min(samples, static_cast<std::size_t>((t + length) * rate));
    double phase = 0;
    double r1[2] = {0, 0}, r2[2] = {0, 0};
    for (std::size_t n = first; n < last; ++n) {
      const double u = double(n - first) / double(last - first);
      const double envelope = std::sin(kPi * u);
      phase += pitch * (1 + 0.1 * u) / rate;
      // Taking 1 off the phase keeps the fraction beyond the period, so the pulses hold the pitch
      // on average although each falls on a whole sample.
      const double source = phase >= 1 ? (phase -= 1, 1.0) : 0.0;  // one pulse per period
      // Two resonances (formants) moving across the syllable.
      auto resonate = [&](double in, double hz, double bandwidth, double* s) {
        // The bandwidth sets the pole radius r: the narrower, the closer to 1 and the longer it
        // rings. `s` holds the last two outputs, one pair for each resonance, and 1 - r holds down
        // the level of a narrow one.
        const double r = std::exp(-kPi * bandwidth / rate);
        const double v = in + 2 * r * std::cos(2 * kPi * hz / rate) * s[0] - r * r * s[1];
        s[1] = s[0];
        s[0] = v;
        return v * (1 - r);
      };
      double v = resonate(source, f1 + (f1End - f1) * u, 80, r1) +
                 0.5 * resonate(source, f2 + (f2End - f2) * u, 120, r2);
      if (hiss) v += 0.05 * random.gaussian();
      y[n] = envelope * v;
      peak = std::max(peak, std::fabs(y[n]));
    }
    t += length + 0.05 + (random.uniform() < 0.2 ? 0.6 : 0.15) * random.uniform();
  }
  // Played back from tape as the data is, through a deck's band: little above 4 kHz.
  const double a = std::exp(-2 * kPi * kSpeechBandHz / rate);
  double s1 = 0, s2 = 0;
  // The low-pass changes the peak, so it is measured afresh for the scaling below.
  peak = 0;
  for (double& v : y) {
    s1 = a * s1 + (1 - a) * v;
    s2 = a * s2 + (1 - a) * s1;
    v = s2;
    peak = std::max(peak, std::fabs(v));
  }
  const double scale = peak > 0 ? level / peak : 0;
  for (std::size_t n = 0; n < samples; ++n) out[n] = static_cast<float>(scale * y[n]);
  return out;
}

}  // namespace ddv::synth
