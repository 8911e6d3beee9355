// Real readings of synthesized takes: every data mark the reading framed, where the
// synthesizer put it, in the take's own timeline (through prep's resampling and change of speed).
#include "rescue/readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv::rescue {
namespace {

synth::TapeData tapeOf(int records) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(64 * records));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 167 + 13);
  return synth::tapeFromBytes(bytes);
}

struct Case {
  const char* name;
  double rate;
  int bits;
  int channels;
  double speedPercent;
  bool asRecorded;  // the reading of the take as it is; else prep's default
};

TEST(Readings, EveryCopyWhereTheSynthesizerPutIt) {
  const synth::TapeData tape = tapeOf(4);
  const synth::TapeImage image = synth::layOut(tape);
  const std::vector<Case> cases = {
      {"8-bit mono, as recorded", 44100, 8, 1, 0, true},
      {"8-bit mono, prepared", 44100, 8, 1, 0, false},
      {"48 kHz 16-bit stereo, prepared", 48000, 16, 2, 0, false},
      {"48 kHz 16-bit stereo 6 % slow, prepared (stretched)", 48000, 16, 2, -6, false},
  };
  const auto folder = test::freshFolder("readings");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synth::Channel channel;
    channel.sampleRate = c.rate;
    channel.speedError = c.speedPercent / 100;
    const std::vector<float> wave =
        synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), channel);
    const std::string path = (folder / "take.wav").string();
    test::writeBytes(path,
                     synth::wavFile(wave, static_cast<std::uint32_t>(c.rate), c.bits, c.channels));

    const TakeInfo take = inspectTake(path);
    EXPECT_EQ(take.converterReady, c.bits == 8 && c.channels == 1);
    const std::vector<ReadingPlan> plans = firstReadings(take);
    const auto plan = std::find_if(plans.begin(), plans.end(), [&](const ReadingPlan& p) {
      return p.asRecorded == c.asRecorded;
    });
    ASSERT_NE(plan, plans.end());
    const Reading reading =
        runReading(take, 0, *plan, std::filesystem::path(DDV_SOURCE_DIR) / "data");

    // Every data mark the reading framed: the count's (after the leader), every copy's, and
    // false ones in the copies' data, which fail their check and lie where no copy starts.
    const double cell = c.rate / channel.bitRate / (1 + channel.speedError);
    const auto sampleAt = [&](double cells) { return synth::cellTime(channel, cells) * c.rate; };
    const auto near = [&](double at) {
      return std::find_if(reading.copies.begin(), reading.copies.end(), [&](const CopySeen& m) {
        return std::abs(m.where.startSample - at) < cell / 4;
      });
    };
    const auto count = near(sampleAt(8.0 * image.firstMark));
    ASSERT_NE(count, reading.copies.end());
    EXPECT_GE(count->zerosBefore, tape::kLeaderBits);
    EXPECT_EQ(count->bytes[0], 4);
    EXPECT_EQ(count->bytes[1], 4);
    EXPECT_NEAR(count->countEnd, sampleAt(8.0 * (image.firstMark + 3)), cell / 4);
    // A copy's mark is found within a quarter of a bit cell of its true start and end.
    for (const synth::CopyPlace& place : image.copies) {
      SCOPED_TRACE("record " + std::to_string(place.record) + " copy " +
                   std::to_string(place.copy));
      const auto copy = near(sampleAt(8.0 * place.mark));
      ASSERT_NE(copy, reading.copies.end());
      EXPECT_TRUE(copy->passes());
      EXPECT_GE(copy->zerosBefore, 8 * tape::kCopyGapBytes);
      EXPECT_NEAR(copy->where.endSample, sampleAt(8.0 * (place.mark + 66)), cell / 4);
      EXPECT_DOUBLE_EQ(copy->where.startSeconds * c.rate, copy->where.startSample);
    }
    const auto passing = std::count_if(reading.copies.begin(), reading.copies.end(),
                                       [](const CopySeen& m) { return m.passes(); });
    EXPECT_EQ(passing, 8);
  }
}

}  // namespace
}  // namespace ddv::rescue
