// The first pass tells the tape from hiss by its structure: synthesized takes with hiss,
// print-through and a deep dip, through the analyser, and the stretches it finds.
#include "prep/tape_finder.h"

#include <gtest/gtest.h>

#include <random>

#include "prep/analysis.h"
#include "synth/synth.h"

namespace ddv::prep {
namespace {

// Lays out random records as a tape, renders them through the channel and returns the stretches of
// the analyser's first candidate. The fixed seed makes the bytes the same on each run, and the
// division by 128 brings the wave to the scale of a recording.
std::vector<TapeStretch> stretchesOf(const synth::Channel& channel, int records = 16) {
  synth::TapeData tape;
  tape.records.resize(static_cast<std::size_t>(records));
  std::mt19937 random(3);
  for (auto& r : tape.records) {
    for (auto& b : r) b = static_cast<std::uint8_t>(random());
  }
  const auto levels = synth::halfCellLevels(synth::bitsOf(synth::layOut(tape).bytes));
  std::vector<float> wave = synth::renderWaveform(levels, channel);
  for (float& v : wave) v /= 128;
  Analyser analyser(channel.sampleRate, 1, 1379);
  analyser.push(wave.data(), wave.size());
  return analyser.result().candidates.front().stretches;
}

// Sets the silence before the tape in seconds and the hiss by its signal-to-noise ratio in dB. The
// fixed seed keeps the noise repeatable.
synth::Channel hissy(double before, double snr) {
  synth::Channel c;
  c.silenceBefore = before;
  c.noise = synth::Noise::Hiss;
  c.snrDb = snr;
  c.seed = 5;
  return c;
}

// For amplitudes, not powers: a ratio of 2 is about 6 dB. The ratio must be above zero.
double db(double ratio) { return 20 * std::log10(ratio); }

TEST(TapeFinder, FindsOneStretchAfterAMinuteOfHissAndTakesItsCellAndLevel) {
  synth::Channel c = hissy(60, 20);
  c.speedError = -0.1;
  const std::vector<TapeStretch> found = stretchesOf(c);
  ASSERT_EQ(found.size(), 1u);
  const TapeStretch& s = found.front();
  EXPECT_NEAR(s.start, 60, 0.1);
  // The tape holds 768 + 3 + 16 * 2 * 74 = 3139 bytes, or 25112 bits, with 16 being the default
  // record count of stretchesOf. At 1379 * 0.9 bits a second they last about 20.2 s.
  EXPECT_NEAR(s.end, synth::cellTime(c, 8 * (768 + 3 + 16 * 2 * 74)), 0.2);
  // About 35.5 samples, against 32.0 at nominal speed, so a finder that took the nominal cell
  // would fail.
  EXPECT_NEAR(s.cell, 44100 / (1379 * 0.9), 0.2);
  EXPECT_NEAR(db(s.level), db(90.0 / 128), 2);
  EXPECT_NEAR(db(s.level / s.hissBefore), 20 - db(1.5), 2);  // a cell of hiss peaks at 1.5 RMS
  EXPECT_FALSE(s.ghost);
}

TEST(TapeFinder, FindsNoTapeInHissAlone) {
  for (const auto& [noise, snr] : {std::pair{synth::Noise::Hiss, 20.0},
                                   {synth::Noise::White, 6.0},
                                   {synth::Noise::Hiss, 6.0}}) {
    synth::Channel c = hissy(120, snr);
    c.noise = noise;
    // No bits at all: what is rendered comes from the silence and its noise.
    const auto levels = synth::halfCellLevels({});
    std::vector<float> wave = synth::renderWaveform(levels, c);
    for (float& v : wave) v /= 128;
    Analyser analyser(44100, 1, 1379);
    analyser.push(wave.data(), wave.size());
    EXPECT_TRUE(analyser.result().candidates.front().stretches.empty()) << snr;
  }
}

TEST(TapeFinder, CallsPrintThroughInTheGapsAGhost) {
  for (double seconds : {-1.5, 1.5}) {
    synth::Channel c = hissy(3, 30);
    c.silenceAfter = 3;
    c.printThroughDb = -12;
    c.printThroughSeconds = seconds;
    const std::vector<TapeStretch> found = stretchesOf(c);
    ASSERT_EQ(found.size(), 2u) << seconds;
    // A negative shift puts the echo ahead of the tape, a positive one behind it, so the order of
    // the two stretches swaps.
    const TapeStretch& ghost = seconds < 0 ? found[0] : found[1];
    const TapeStretch& tape = seconds < 0 ? found[1] : found[0];
    EXPECT_TRUE(ghost.ghost);
    EXPECT_FALSE(tape.ghost);
    // The echo is as long as the tape but lies mostly under it. Just the 1.5 s that stick out into
    // the silence can be found, and the 3 s of silence leave room for them.
    EXPECT_NEAR(ghost.end - ghost.start, 1.5, 0.15) << seconds;
    EXPECT_NEAR(db(tape.level / ghost.level), 12, 3) << seconds;
    EXPECT_NEAR(seconds < 0 ? tape.start : ghost.start, seconds < 0 ? 3 : tape.end, 0.1);
  }
}

TEST(TapeFinder, ADeepDipInsideTheTapeIsNoGhost) {
  synth::Channel c = hissy(1, 40);
  // The factor 0.2 is 14 dB down, which with hiss at 40 dB still leaves the signal some 26 dB
  // above it.
  c.dropouts.push_back({8, 1.0, 0.2});  // a second at 14 dB down, in the records
  for (const TapeStretch& s : stretchesOf(c)) EXPECT_FALSE(s.ghost) << s.start;
}

}  // namespace
}  // namespace ddv::prep
