#include "prep/prepare_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "prep/measure/conditions.h"
#include "prep/prep_error.h"

namespace ddv::prep {
namespace {

// Three records of tape at 48 kHz (full scale 1 = 128 steps), as the recorder gives them.
std::vector<float> tapeChannel(double swing, double speedError = 0) {
  Condition c{"", "", synth::Channel{}, FileFormat{}};
  c.channel.sampleRate = 48000;
  c.channel.swing = swing;
  c.channel.speedError = speedError;
  c.channel.noise = synth::Noise::Hiss;
  c.channel.snrDb = 20;
  std::vector<float> x = conditionWave(randomTape(3, 5), c, 5);
  for (float& v : x) v /= 128;
  return x;
}

std::vector<float> noiseChannel(std::size_t length, float rms) {
  std::mt19937 random(9);
  std::normal_distribution<float> gauss(0.0f, rms);
  std::vector<float> x(length);
  for (float& v : x) v = gauss(random);
  return x;
}

std::vector<std::uint8_t> run(const Recording& rec, const Settings& settings, Report& report) {
  Progress progress;
  return prepare(rec, settings, report, progress);
}

TEST(Prepare, TakesTheTapeChannelByDefaultEvenWhenTheOtherIsLouder) {
  const std::vector<float> tape = tapeChannel(30);
  const Recording rec{"test", 48000, {noiseChannel(tape.size(), 0.4f), tape}};
  Report best;
  const auto chosen = run(rec, Settings{}, best);
  EXPECT_EQ(best.taken, "2");
  EXPECT_EQ(best.reason, "the strongest cell rhythm");
  ASSERT_EQ(best.candidates.size(), 4u);  // each channel, the mix, the difference
  EXPECT_GT(best.candidates[1].rhythmSeconds, 1.0);
  EXPECT_LT(best.candidates[0].rhythmSeconds, best.candidates[1].rhythmSeconds / 4);
  Settings named;
  named.choice = ChannelChoice::kNamed;
  named.channel = 1;
  Report asked;
  EXPECT_EQ(run(rec, named, asked), chosen);
  EXPECT_EQ(asked.taken, "2");
  EXPECT_EQ(asked.reason, "as asked");
}

TEST(Prepare, TakesTheDifferenceOfChannelsInOppositePhase) {
  std::vector<float> tape = tapeChannel(40);
  std::vector<float> opposite = tape;
  for (float& v : opposite) v = -v;
  const std::vector<float> noise = noiseChannel(tape.size(), 0.05f);
  for (std::size_t i = 0; i < tape.size(); ++i) {
    tape[i] += noise[i];  // the same interference on both: the difference cancels it
    opposite[i] += noise[i];
  }
  Report report;
  run(Recording{"test", 48000, {tape, opposite}}, Settings{}, report);
  EXPECT_EQ(report.taken, "difference");
  EXPECT_LT(report.candidates[2].rhythmSeconds, report.candidates[3].rhythmSeconds);
}

TEST(Prepare, RebuildsAWaveOfCleanFlatsAtTheConvertersSwing) {
  const Recording rec{"test", 48000, {tapeChannel(12)}};
  Report report;
  const std::vector<std::uint8_t> out = run(rec, Settings{}, report);
  std::size_t onFlats = 0;
  for (std::uint8_t v : out) onFlats += v == 128 + 90 || v == 128 - 90 || v == 128;
  // Hiss at 20 dB is gone: the flats are exact (the rest are the edges' slopes), and
  // nothing overshoots them.
  EXPECT_GT(onFlats, out.size() * 6 / 10);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 128 + 90);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 128 - 90);
  EXPECT_EQ(report.clippedOutput, 0u);
  EXPECT_GT(report.edges, 1000u);
  EXPECT_EQ(report.mode, "rebuild");
  EXPECT_EQ(report.stretches, 1u);
}

// The page of a rescue draws the take from these: its level, peak by peak, and where the
// tape is.
TEST(Prepare, KeepsTheTakesLevelAndItsStretchesOfTape) {
  const std::vector<float> tape = tapeChannel(64);
  std::vector<float> take(48000 * 2, 0.0f);  // 2 s of silence, the tape, 2 s of silence
  take.insert(take.end(), tape.begin(), tape.end());
  take.insert(take.end(), 48000 * 2, 0.0f);
  const Recording rec{"test", 48000, {take}};
  Report report;
  run(rec, Settings{}, report);
  const Envelope& envelope = report.envelope;
  EXPECT_EQ(envelope.framesPerPeak, std::ceil(double(take.size()) / kEnvelopePeaks));
  ASSERT_EQ(envelope.peaks.size(), std::ceil(double(take.size()) / envelope.framesPerPeak));
  ASSERT_LE(envelope.peaks.size(), kEnvelopePeaks);
  const double seconds = envelope.framesPerPeak / 48000;
  const auto peakAt = [&](double t) { return envelope.peaks[std::size_t(t / seconds)]; };
  EXPECT_EQ(peakAt(1.0), 0.0f);
  EXPECT_NEAR(peakAt(2.0 + tape.size() / 96000.0), 64.0 / 128, 0.2);
  EXPECT_EQ(peakAt(rec.seconds() - 1), 0.0f);
  // The tape (after the synthesizer's 0.1 s of silence either side) is one stretch, in the
  // take's own seconds.
  ASSERT_EQ(report.tapeSeconds.size(), 1u);
  EXPECT_NEAR(report.tapeSeconds[0].first, 2.1, 0.02);
  EXPECT_NEAR(report.tapeSeconds[0].second, 2.0 + tape.size() / 48000.0 - 0.1, 0.02);
}

TEST(Prepare, StretchesASlowTapeToCellsOf32Samples) {
  const Recording rec{"test", 48000, {tapeChannel(90, -0.1)}};
  Report report;
  const std::vector<std::uint8_t> out = run(rec, Settings{}, report);
  const double nominalCell = 44100.0 / synth::Channel{}.bitRate;
  EXPECT_NEAR(report.bitRate, 0.9 * synth::Channel{}.bitRate, 3);
  EXPECT_NEAR(report.speedStart, 0.9, 0.01);
  EXPECT_NEAR(report.speedEnd, 0.9, 0.01);
  // The silence around the tape keeps the speed of the tape beside it.
  EXPECT_NEAR(double(out.size()), rec.seconds() * 44100 * 32 / (nominalCell / 0.9),
              0.005 * out.size());
  Settings kept;
  kept.fixSpeed = false;
  EXPECT_NEAR(double(run(rec, kept, report).size()), rec.seconds() * 44100, 2);
}

TEST(Prepare, RefusesAMissingChannelAndASilentRecording) {
  struct Case {
    Recording rec;
    std::size_t channel;  // named; past the last = the default choice
    const char* message;
  };
  const std::vector<float> tape = tapeChannel(90);
  const Case cases[] = {
      {{"test", 48000, {tape, tape}}, 2, "the recording has 2 channels; there is no channel 3"},
      {{"test", 48000, {tape}}, 1, "the recording has 1 channel; there is no channel 2"},
      {{"test", 48000, {std::vector<float>(48000, 0.0f)}}, 9, "no signal found"},
  };
  for (const Case& c : cases) {
    Settings settings;
    if (c.channel < 9) {
      settings.choice = ChannelChoice::kNamed;
      settings.channel = c.channel;
    }
    Report report;
    try {
      run(c.rec, settings, report);
      ADD_FAILURE() << "prepared: " << c.message;
    } catch (const PrepError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ddv::prep
