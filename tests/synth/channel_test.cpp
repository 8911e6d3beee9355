// The channel: cell timing, transitions, levels, noise and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "synth/synth.h"

namespace ddv::synth {
namespace {

// Ten bytes, 80 cells: long runs of equal bits as well as alternating ones, so both kinds of cell
// follow both kinds.
std::vector<std::uint8_t> someBits() {
  std::vector<std::uint8_t> bytes{0x00, 0xFF, 0xA5, 0x5A, 0x0F, 0x81, 0x00, 0x42, 0xFF, 0x00};
  return bitsOf(bytes);
}

// Reads the bits back from a recording by the sign of the signal a quarter and three
// quarters into every cell, at the times the channel says the cells begin: a cell whose
// two halves differ is a 1. Also checks that every cell boundary changes the level.
std::vector<std::uint8_t> readBack(const std::vector<std::uint8_t>& samples, const Channel& ch,
                                   std::size_t cells, double delaySamples = 2) {
  std::vector<std::uint8_t> bits;
  int previous = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    const auto signAt = [&](double fraction) {
      const double t = cellTime(ch, static_cast<double>(k) + fraction);
      // Sample n is centred on n + 0.5 sample periods, hence the - 0.5. delaySamples moves the
      // probe later, to allow for the lag of a filtered channel. With about 32 samples to a cell,
      // the probes at 0.25 and 0.75 lie some 8 samples from the nearest possible edge.
      const auto n = static_cast<std::size_t>(std::lround(t * ch.sampleRate - 0.5 + delaySamples));
      EXPECT_LT(n, samples.size());
      const int v = samples[n] - 128;
      // A value close to 128 would make the sign a matter of chance, so the probe must be clearly
      // on one side.
      EXPECT_GT(std::abs(v), 10) << "cell " << k << " at " << fraction;
      return v > 0 ? 1 : -1;
    };
    const int first = signAt(0.25);
    const int second = signAt(0.75);
    if (k > 0) {
      EXPECT_NE(first, previous) << "no change at the start of cell " << k;
    }
    // The next cell must start at the opposite level to this second half, whatever the bit was.
    previous = second;
    bits.push_back(first != second ? 1 : 0);
  }
  return bits;
}

TEST(Channel, ExactCellsOnASharpChannelAt32SamplesPerCell) {
  Channel ch = sharpChannel();
  // A whole number of samples per cell puts the edges exactly on sample boundaries, so no sample
  // holds a mixture of two levels.
  ch.bitRate = 44100.0 / 32;
  ch.silenceBefore = 0;
  ch.silenceAfter = 0;
  const auto bits = someBits();
  const auto levels = halfCellLevels(bits);
  const auto samples = quantise8(renderWaveform(levels, ch));
  ASSERT_EQ(samples.size(), bits.size() * 32);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    // A half cell is 16 samples, so sample 40 belongs to half cell 2. The swing of 90 around 128
    // gives 128 + 90 = 218 or 128 - 90 = 38.
    ASSERT_EQ(samples[n], levels[n / 16] > 0 ? 218 : 38) << "sample " << n;
  }
}

TEST(Channel, EdgesFallAtTheirTrueTimesBetweenSamples) {
  Channel ch = sharpChannel();  // 1379 cells per second: about 31.98 samples per cell
  const auto levels = halfCellLevels(someBits());
  const auto wave = renderWaveform(levels, ch);
  const double rate = ch.sampleRate;
  for (std::size_t j = 1; j < levels.size(); ++j) {
    // Equal neighbouring halves, as in the middle of a 0 cell, have no edge to measure.
    if (levels[j] == levels[j - 1]) continue;
    const double p = cellTime(ch, j / 2.0) * rate;
    const auto n = static_cast<std::size_t>(std::floor(p));
    const double before = p - std::floor(p);  // part of sample n before the edge
    // The sample that contains the edge holds the average of both levels, weighted by time. An
    // edge from +1 to -1 at p = 100.25 leaves a quarter of sample 100 before it: 90 * (0.25 -
    // 0.75) = -45.
    const double want = 90.0 * (levels[j - 1] * before + levels[j] * (1 - before));
    ASSERT_NEAR(wave[n], want, 1e-3) << "edge " << j;
    // The samples on either side must already be at full level, so the edge is confined to one
    // sample.
    ASSERT_NEAR(std::fabs(wave[n - 1]), 90.0, 1e-3);
    ASSERT_NEAR(std::fabs(wave[n + 1]), 90.0, 1e-3);
  }
}

TEST(Channel, CellTimeFollowsSpeed) {
  Channel ch;
  // Cell 0 starts after the default 0.1 s of silence, and 1379 cells at the nominal rate take one
  // second more.
  EXPECT_DOUBLE_EQ(cellTime(ch, 0), 0.1);
  EXPECT_NEAR(cellTime(ch, 1379), 1.1, 1e-12);
  ch.speedError = 0.05;
  // At 5% over speed, 1.05 times as many cells pass in the same second.
  EXPECT_NEAR(cellTime(ch, 1379 * 1.05), 1.1, 1e-12);
  ch.speedError = 0;
  ch.wow = 0.01;
  // At 0.5 Hz one wow period lasts 2 s, which is the time 2 * 1379 cells take.
  ch.wowHz = 0.5;
  // Over whole wow periods the speed averages out.
  EXPECT_NEAR(cellTime(ch, 2 * 1379), 2.1, 1e-9);
  // Half a second of cells would end at 0.6 s at nominal speed. A speed at most 1% higher gains at
  // most about 0.01 * 0.5 = 0.005 s, which sets the lower bound.
  EXPECT_GT(cellTime(ch, 1379 * 0.5), 0.6 - 0.005);
  EXPECT_LT(cellTime(ch, 1379 * 0.5), 0.6);  // faster in the first half period
}

// One row of the timing table; the three numbers are fractions of the nominal speed, so -0.03 is
// 3% slow.
struct TimingCase {
  const char* name;
  double speed, wow, flutter;
};

// The test framework finds this by argument lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ChannelTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ChannelTiming, BitsReadBackAtTheCellTimes) {
  const TimingCase c = GetParam();
  Channel ch;
  ch.speedError = c.speed;
  ch.wow = c.wow;
  ch.wowHz = 3;  // several periods within the short test signal
  ch.flutter = c.flutter;
  ch.flutterHz = 40;
  const auto bits = someBits();
  const auto samples = quantise8(renderWaveform(halfCellLevels(bits), ch));
  // readBack takes its probe times from the same channel settings, so it follows the speed changes
  // instead of assuming evenly spaced cells.
  EXPECT_EQ(readBack(samples, ch, bits.size()), bits);
}

// The last argument makes the case name the suffix of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Speeds, ChannelTiming,
                         ::testing::Values(TimingCase{"nominal", 0, 0, 0},
                                           TimingCase{"slow", -0.03, 0, 0},
                                           TimingCase{"fast", 0.05, 0, 0},
                                           TimingCase{"wow", 0, 0.01, 0.003}),
                         [](const auto& param) { return param.param.name; });

TEST(Channel, WholeTapeReadsBackToTheBit) {
  std::vector<std::uint8_t> data(70);
  // An odd factor makes the 70 bytes all different modulo 256, so a shifted or repeated byte would
  // show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 5);
  Layout layout;
  layout.leaderBytes = 4;
  // The expected bits come from a layout made here, while synthesizeSamples gets the same data and
  // options and makes its own. The 70 bytes fill two records, the second padded with zeros.
  const TapeImage image = layOut(tapeFromBytes(data), layout);
  const auto bits = bitsOf(image.bytes);
  Channel ch;
  const auto samples = synthesizeSamples(tapeFromBytes(data), layout, ch);
  EXPECT_EQ(readBack(samples, ch, bits.size()), bits);
}

TEST(Channel, SilenceBeforeAndAfter) {
  Channel ch;
  ch.silenceBefore = 0.05;
  ch.silenceAfter = 0.2;
  const auto bits = someBits();
  const auto samples = quantise8(renderWaveform(halfCellLevels(bits), ch));
  // The length is both silences and the 80 cells, rounded up to whole samples: (0.25 + 80 / 1379)
  // * 44100 = 13583.4 gives 13584.
  EXPECT_EQ(samples.size(),
            static_cast<std::size_t>(std::ceil((0.25 + bits.size() / 1379.0) * 44100)));
  // 0.05 s at 44,100 Hz is 2205 samples, and without noise they lie exactly on the centre.
  for (std::size_t n = 0; n < 2205; ++n) ASSERT_EQ(samples[n], 128) << n;
  // After the tape the level settles back on the centre line.
  for (std::size_t n = samples.size() - 2000; n < samples.size(); ++n)
    ASSERT_NEAR(samples[n], 128, 1) << n;
}

// Median distance from the centre: the settled level of a cell.
double medianSwing(const std::vector<std::uint8_t>& s, std::size_t from, std::size_t to) {
  std::vector<int> swing;
  for (std::size_t n = from; n < to; ++n) swing.push_back(std::abs(s[n] - 128));
  // nth_element puts just the middle element in its place, which is enough for a median. The range
  // must hold at least one sample. Brief passages through the centre at the edges hardly move the
  // result.
  std::nth_element(swing.begin(), swing.begin() + swing.size() / 2, swing.end());
  return swing[swing.size() / 2];
}

// Mean distance from the centre over part of a recording.
double meanSwing(const std::vector<std::uint8_t>& s, std::size_t from, std::size_t to,
                 double centre = 128) {
  double sum = 0;
  for (std::size_t n = from; n < to; ++n) sum += std::fabs(s[n] - centre);
  // `to` must be greater than `from`, or this divides by zero.
  return sum / static_cast<double>(to - from);
}

TEST(Channel, LevelDcPolarityAndClipping) {
  std::vector<std::uint8_t> zeros(400);
  const auto levels = halfCellLevels(bitsOf(zeros));
  // Skip the 0.1 s of silence (4410 samples) and 1000 more to let the level settle. The 3200 cells
  // last about 102,000 samples, so the window ends well inside the tape.
  const std::size_t from = 4410 + 1000, to = from + 40000;
  Channel ch;
  const auto plain = quantise8(renderWaveform(levels, ch));
  EXPECT_NEAR(medianSwing(plain, from, to), 90, 3);

  ch.swing = 30;
  EXPECT_NEAR(medianSwing(quantise8(renderWaveform(levels, ch)), from, to), 30, 1);

  // Start again from the defaults, so that the swing of 30 does not carry over.
  ch = Channel{};
  ch.dcOffset = -20;
  const auto dc = quantise8(renderWaveform(levels, ch));
  double mean = 0;
  for (std::size_t n = from; n < to; ++n) mean += dc[n];
  // The two levels take up equal time, so the mean shows the offset alone: 128 - 20 = 108.
  EXPECT_NEAR(mean / (to - from), 108, 0.5);

  ch = Channel{};
  ch.inverted = true;
  const auto inverted = quantise8(renderWaveform(levels, ch));
  // 128 + x and 128 - x add up to 256; rounding each to a byte may shift the sum by one.
  for (std::size_t n = 0; n < plain.size(); ++n) ASSERT_NEAR(plain[n] + inverted[n], 256, 1) << n;

  ch = Channel{};
  ch.swing = 120;
  // The high level would be 128 + 20 + 120 = 268 and must stop at 255 rather than wrap round. The
  // low level, 128 + 20 - 120 = 28, keeps clear of 0, so only one side clips.
  ch.dcOffset = 20;
  const auto clipped = quantise8(renderWaveform(levels, ch));
  int at255 = 0;
  for (std::uint8_t v : clipped) at255 += v == 255;
  EXPECT_GT(at255, 1000);
  const auto lowest = *std::min_element(clipped.begin(), clipped.end());
  EXPECT_GT(lowest, 0);
}

TEST(Channel, NoiseAtTheGivenRatio) {
  const auto levels = halfCellLevels(someBits());
  Channel clean;
  const auto base = renderWaveform(levels, clean);
  for (Noise kind : {Noise::White, Noise::Hiss}) {
    Channel ch;
    ch.noise = kind;
    ch.snrDb = 30;
    const auto noisy = renderWaveform(levels, ch);
    double power = 0, lag1 = 0;
    for (std::size_t n = 0; n < base.size(); ++n) {
      // Both waves come from the same levels and otherwise equal settings, so their difference is
      // the noise alone.
      const double d = noisy[n] - base[n];
      power += d * d;
      if (n > 0) lag1 += d * (noisy[n - 1] - base[n - 1]);
    }
    // 30 dB below the swing is a factor of 10^(30/20) = 10^1.5, so the effective value is 90 /
    // 31.6, about 2.85.
    EXPECT_NEAR(std::sqrt(power / base.size()), 90 / std::pow(10, 1.5), 0.01);
    // The sum of products of neighbouring samples over the power is the correlation at a lag of
    // one sample: near 0 when samples are independent, positive when high frequencies are
    // weakened.
    const double correlation = lag1 / power;
    if (kind == Noise::White) {
      EXPECT_NEAR(correlation, 0, 0.05);
    } else {
      EXPECT_GT(correlation, 0.3);  // coloured: mostly below 4.5 kHz
    }
  }
}

TEST(Channel, NoiseFillsTheSilencesAroundTheTape) {
  const auto levels = halfCellLevels(someBits());
  Channel ch;
  ch.noise = Noise::Hiss;
  ch.snrDb = 20;
  ch.silenceBefore = 2;
  ch.silenceAfter = 1;
  const auto wave = renderWaveform(levels, ch);
  // The rendered wave is centred on 0, not 128, so in the silences its effective value is that of
  // the noise alone.
  const auto rms = [&](std::size_t from, std::size_t to) {
    double power = 0;
    for (std::size_t n = from; n < to; ++n) power += double(wave[n]) * wave[n];
    return std::sqrt(power / double(to - from));
  };
  EXPECT_NEAR(rms(0, 88200), 9, 0.5);  // 90 / 10^(20/20)
  // The last 40000 samples lie within the closing second of 44100, clear of the tape's end.
  EXPECT_NEAR(rms(wave.size() - 40000, wave.size()), 9, 0.5);
}

// The ghost is the signal itself, moved and attenuated: before and after the tape it is
// all there is, and where the tape plays it adds to it.
TEST(Channel, PrintThroughIsADelayedAttenuatedCopy) {
  const auto levels = halfCellLevels(someBits());
  Channel clean;
  clean.silenceBefore = 1;
  clean.silenceAfter = 1;
  const auto base = renderWaveform(levels, clean);
  // A positive time puts the ghost after the signal, a negative one ahead of it.
  for (double seconds : {0.5, -0.5}) {
    Channel ch = clean;
    ch.printThroughDb = -20;
    ch.printThroughSeconds = seconds;
    ch.dcOffset = 3;
    const auto ghosted = renderWaveform(levels, ch);
    ASSERT_EQ(ghosted.size(), base.size());
    const auto shift = static_cast<std::ptrdiff_t>(std::lround(seconds * 44100));
    double largest = 0;
    for (std::size_t n = 0; n < base.size(); ++n) {
      const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(n) - shift;
      // -20 dB is a factor of 0.1. With a shift of 22050, sample 30000 gets a tenth of sample
      // 7950; a source outside the recording adds nothing.
      const double ghost = from >= 0 && from < static_cast<std::ptrdiff_t>(base.size())
                               ? base[static_cast<std::size_t>(from)] * 0.1
                               : 0;
      // The offset of 3 is added once: the ghost is a copy of the signal without it.
      ASSERT_NEAR(ghosted[n], base[n] + ghost + 3, 1e-3) << n;
      largest = std::max(largest, std::fabs(ghost));
    }
    EXPECT_GT(largest, 8);  // the ghost is there: a tenth of the swing of 90
  }
  Channel far = clean;
  far.printThroughDb = -10;
  // A shift of 100,000 seconds is refused with an error, not rendered as a ghost that falls
  // outside the recording.
  far.printThroughSeconds = 1e5;
  EXPECT_THROW(renderWaveform(levels, far), SynthError);
}

TEST(Channel, DeterministicForASeed) {
  const auto levels = halfCellLevels(someBits());
  Channel ch;
  ch.noise = Noise::Hiss;
  ch.snrDb = 20;
  ch.wow = 0.01;
  ch.flutter = 0.003;
  ch.seed = 7;
  const auto a = quantise8(renderWaveform(levels, ch));
  const auto b = quantise8(renderWaveform(levels, ch));
  EXPECT_EQ(a, b);
  // A change of seed alone must change the samples; otherwise the equality above could hold with
  // the seed ignored.
  ch.seed = 8;
  EXPECT_NE(quantise8(renderWaveform(levels, ch)), a);
}

TEST(Channel, DropoutsLowerTheLevel) {
  std::vector<std::uint8_t> zeros(200);
  const auto levels = halfCellLevels(bitsOf(zeros));
  Channel ch;
  // Three dropouts of 5 ms, each lowering the level to 0.3, spread over 200 * 8 = 1600 cells.
  ch.dropouts = spreadDropouts(ch, levels.size() / 2, 3, 0.005, 0.3);
  ASSERT_EQ(ch.dropouts.size(), 3u);
  const double start = cellTime(ch, 0), span = cellTime(ch, 1600) - start;
  // `at` is the start of a dropout, so half its length is added to find its middle; the second of
  // three is centred on the tape.
  EXPECT_NEAR(ch.dropouts[1].at + 0.0025, start + span / 2, 1e-9);
  const auto samples = quantise8(renderWaveform(levels, ch));
  for (const Dropout& d : ch.dropouts) {
    // From 2 ms into the 5 ms dropout, about 1 ms of samples is measured, away from both ends. The
    // level there is 90 * 0.3 = 27.
    const auto mid = static_cast<std::size_t>((d.at + 0.002) * 44100);
    EXPECT_NEAR(meanSwing(samples, mid, mid + 44), 27, 4);
    // 8 ms after the start is 3 ms past the end, where the full swing must be back.
    const auto after = static_cast<std::size_t>((d.at + 0.008) * 44100);
    EXPECT_NEAR(meanSwing(samples, after, after + 200), 90, 6);
  }
}

TEST(Channel, RejectsImpossibleChannels) {
  const auto levels = halfCellLevels(someBits());
  // Makes one change to a default channel, so an error can come from that change alone.
  const auto bad = [&](auto change) {
    Channel ch;
    change(ch);
    return renderWaveform(levels, ch);
  };
  EXPECT_THROW(bad([](Channel& c) { c.lowPassHz = 1e6; }), SynthError);
  EXPECT_THROW(bad([](Channel& c) { c.speedError = -0.9; }), SynthError);
  EXPECT_THROW(bad([](Channel& c) { c.wow = 0.6; }), SynthError);
  EXPECT_THROW(bad([](Channel& c) { c.sampleRate = 10; }), SynthError);
}

TEST(Channel, OtherRatesForOtherTools) {
  const auto levels = halfCellLevels(someBits());
  Channel ch;
  ch.sampleRate = 48000;
  const auto wave = renderWaveform(levels, ch);
  // Two default silences of 0.1 s and 80 cells, now counted at 48,000 samples per second: 12384.6
  // rounds up to 12385.
  EXPECT_EQ(wave.size(), static_cast<std::size_t>(std::ceil((0.2 + 80 / 1379.0) * 48000)));
  const auto samples = quantise8(wave);
  EXPECT_EQ(readBack(samples, ch, 80), someBits());
}

}  // namespace
}  // namespace ddv::synth
