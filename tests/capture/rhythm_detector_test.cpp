/*
 * Checks that the detector hears synthesized tape signal through altered channels and hears
 * nothing in silence, noise and pure tones. The helpers tape, tone and noise each build a 16-bit
 * mono recording; signalShare plays one to a new detector in tenths of a second and returns the
 * fraction in which signal was heard. The last test drives a two-channel detector directly and
 * follows its count of seconds without signal through silence, tape and silence again.
 */
#include "capture/rhythm_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "synth/synth.h"

namespace ddv::capture {
namespace {

constexpr int kRate = 44100;

// A tape's recording as 16-bit mono: 20 records of counting bytes through the channel.
std::vector<std::int16_t> tape(synth::Channel channel) {
  std::vector<std::uint8_t> data(20 * 64);
  // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, all 256 byte
  // values occur before the pattern repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const auto image = synth::layOut(synth::tapeFromBytes(data));
  const auto wave =
      synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), channel);
  std::vector<std::int16_t> x;
  // A level of 128 is 16-bit full scale: the quiet case's 2.3 becomes 589, about 35 dB below it.
  // The clamp must come before the cast, which would wrap louder values to the opposite sign.
  for (float v : wave)
    x.push_back(static_cast<std::int16_t>(std::clamp(std::lround(v * 256), -32768L, 32767L)));
  return x;
}

std::vector<std::int16_t> tone(double hz, double amplitude, double seconds) {
  std::vector<std::int16_t> x;
  for (int i = 0; i < seconds * kRate; ++i) {
    x.push_back(
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / kRate))));
  }
  return x;
}

std::vector<std::int16_t> noise(double rms, double seconds, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, rms);
  std::vector<std::int16_t> x;
  for (int i = 0; i < seconds * kRate; ++i) {
    x.push_back(static_cast<std::int16_t>(std::clamp(std::lround(gauss(random)), -32768L, 32767L)));
  }
  return x;
}

// The share of tenths of a second in which tape signal was heard.
double signalShare(const std::vector<std::int16_t>& x) {
  RhythmDetector detector(kRate, 1);
  int tenths = 0;
  int heard = 0;
  // A remainder under 4410 samples is left out. The input must hold at least one whole tenth, or
  // the share would be 0 / 0.
  for (std::size_t at = 0; at + kRate / 10 <= x.size(); at += kRate / 10) {
    detector.add(x.data() + at, kRate / 10);
    ++tenths;
    heard += detector.signalNow() ? 1 : 0;
  }
  return static_cast<double>(heard) / tenths;
}

synth::Channel channelWith(void (*change)(synth::Channel&)) {
  synth::Channel channel;
  // Silence around the tape would count as tenths without signal and pull the share below 0.95.
  channel.silenceBefore = 0;
  channel.silenceAfter = 0;
  change(channel);
  return channel;
}

TEST(RhythmDetector, HearsTapeSignalThroughTheChannelsPeopleHave) {
  const std::vector<std::pair<const char*, synth::Channel>> cases = {
      {"clean", channelWith([](synth::Channel&) {})},
      {"quiet (-35 dBFS)", channelWith([](synth::Channel& c) { c.swing = 2.3; })},
      {"10 % slow", channelWith([](synth::Channel& c) { c.speedError = -0.10; })},
      {"12 % fast", channelWith([](synth::Channel& c) { c.speedError = 0.12; })},
      {"hiss at 20 dB", channelWith([](synth::Channel& c) {
         c.noise = synth::Noise::Hiss;
         c.snrDb = 20;
       })},
      {"3 kHz low-pass, inverted", channelWith([](synth::Channel& c) {
         c.lowPassHz = 3000;
         c.inverted = true;
       })},
      {"DC offset", channelWith([](synth::Channel& c) { c.dcOffset = 30; })},
  };
  for (const auto& [name, channel] : cases) EXPECT_GE(signalShare(tape(channel)), 0.95) << name;
}

TEST(RhythmDetector, HearsNoTapeSignalInSilenceNoiseOrTones) {
  const std::vector<std::pair<const char*, std::vector<std::int16_t>>> cases = {
      {"silence", std::vector<std::int16_t>(kRate * 2, 0)},
      {"white noise", noise(3000, 2, 1)},
      {"faint noise", noise(30, 2, 2)},
      {"440 Hz", tone(440, 20000, 2)},
      {"50 Hz hum", tone(50, 20000, 2)},
      {"1 kHz", tone(1000, 20000, 2)},
      {"3 kHz", tone(3000, 20000, 2)},
  };
  // Two seconds make 20 tenths, so a single one wrongly heard would already give 0.05.
  for (const auto& [name, x] : cases) EXPECT_EQ(signalShare(x), 0) << name;
}

TEST(RhythmDetector, CountsTheSilenceSinceTheLastTapeSignal) {
  RhythmDetector detector(kRate, 2);
  std::vector<std::int16_t> stereo;
  auto append = [&](const std::vector<std::int16_t>& left, bool rightToo) {
    for (std::int16_t v : left) {
      stereo.push_back(v);
      stereo.push_back(rightToo ? v : 0);  // one channel may be silent: the other counts
    }
  };
  append(std::vector<std::int16_t>(kRate, 0), false);
  // The length is in frames, not samples: 88200 interleaved values are 44100 frames, the 1.0 s
  // expected below.
  detector.add(stereo.data(), stereo.size() / 2);
  EXPECT_FALSE(detector.signalHeard());
  EXPECT_DOUBLE_EQ(detector.secondsWithoutSignal(), 1.0);

  stereo.clear();
  append(tape(channelWith([](synth::Channel&) {})), false);
  const std::size_t tapeFrames = stereo.size() / 2;
  append(std::vector<std::int16_t>(kRate * 3, 0), false);
  detector.add(stereo.data(), stereo.size() / 2);
  EXPECT_TRUE(detector.signalHeard());
  EXPECT_FALSE(detector.signalNow());
  // The silence is counted from the end of the last tenth that held tape signal.
  EXPECT_GE(detector.secondsWithoutSignal(), 2.9);
  // The tape need not end on a tenth's edge. If the tenth holding its end counts as signal, up to
  // 0.1 s of the silence is missed; if not, up to 0.1 s of tape is added.
  EXPECT_LE(detector.secondsWithoutSignal(), 3.0 + 0.1);
  EXPECT_GT(tapeFrames, static_cast<std::size_t>(kRate));
}

}  // namespace
}  // namespace ddv::capture
