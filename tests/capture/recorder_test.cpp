#include "capture/recorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv::capture {
namespace {

constexpr int kRate = 44100;

// A tape of five records as 16-bit stereo, then `silence` seconds of nothing.
std::vector<std::int16_t> tapeThenSilence(double silence) {
  synth::Channel channel;
  std::vector<std::uint8_t> data(5 * 64, 0x5A);
  const auto image = synth::layOut(synth::tapeFromBytes(data));
  const auto wave =
      synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), channel);
  std::vector<std::int16_t> x;
  for (float v : wave) {
    const auto s = static_cast<std::int16_t>(std::lround(v * 256));
    x.insert(x.end(), {s, s});
  }
  x.resize(x.size() + static_cast<std::size_t>(2 * silence * kRate), 0);
  return x;
}

struct Recorded {
  std::optional<Ending> ending;
  std::uint64_t frames = 0;
  std::vector<std::int16_t> written;
};

// Records `input` through the ring (in blocks, as a sound card delivers) into a WAV take
// and reads the take back.
Recorded record(const std::vector<std::int16_t>& input, Recorder::Settings settings) {
  const auto path = test::freshFolder("recorder") / "take.wav";
  SampleRing ring(input.size() + 2);
  Recorded run;
  {
    TakeFile take(path.string(), TakeFormat::kWav, kRate, 2);
    Recorder recorder(settings, ring, take);
    for (std::size_t at = 0; at < input.size() && !run.ending;) {
      at += ring.push(input.data() + at, std::min<std::size_t>(input.size() - at, 2048));
      run.ending = recorder.takeWaiting();
    }
    run.frames = recorder.frames();
    take.finish();
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(info.channels, 2);
  run.written.resize(static_cast<std::size_t>(info.frames) * 2);
  sf_read_short(file, run.written.data(), static_cast<sf_count_t>(run.written.size()));
  sf_close(file);
  return run;
}

TEST(Recorder, StopsAtTheSetSilenceAfterTapeSignalAndWritesEverySampleBefore) {
  const std::vector<std::int16_t> input = tapeThenSilence(8);
  const Recorded run = record(input, {kRate, 2, 5, 0});
  ASSERT_EQ(run.ending, Ending::kSilence);
  EXPECT_EQ(run.written.size(), run.frames * 2);
  EXPECT_TRUE(std::equal(run.written.begin(), run.written.end(), input.begin()));
  // It stops 5 s after the last tenth of a second with tape signal: within the silence,
  // after at least 5 s of it, at a tenth's border.
  const std::size_t tapeFrames = input.size() / 2 - 8 * kRate;
  EXPECT_GE(run.frames, tapeFrames + 5 * kRate - kRate / 10);
  EXPECT_LE(run.frames, tapeFrames + 5 * kRate + kRate / 10);
  EXPECT_EQ(run.frames % (kRate / 10), 0u);
}

TEST(Recorder, StopsOnlyWhenItsRulesSaySo) {
  const std::vector<std::int16_t> input = tapeThenSilence(8);
  const std::vector<std::int16_t> silence(2 * 20 * kRate, 0);
  // Never stops for silence when none is set, nor before tape signal was heard.
  EXPECT_EQ(record(input, {kRate, 2, 0, 0}).ending, std::nullopt);
  EXPECT_EQ(record(silence, {kRate, 2, 5, 0}).ending, std::nullopt);
  // The longest take is cut to the exact frame.
  const Recorded limited = record(silence, {kRate, 2, 5, 0.1});
  EXPECT_EQ(limited.ending, Ending::kLimit);
  EXPECT_EQ(limited.frames, 6u * kRate);
  EXPECT_EQ(limited.written.size(), 12u * kRate);
}

}  // namespace
}  // namespace ddv::capture
