// Real readings of synthesized takes: every copy the framer took, where the synthesizer
// put it, in the take's own timeline (through prep's resampling and change of speed).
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

    ASSERT_EQ(reading.counts.size(), 1u);
    EXPECT_EQ(reading.counts.front().first, 4);
    // The framer reads every copy, the last record's second too: a reading of a side goes on.
    ASSERT_EQ(reading.copies.size(), 8u);
    // A copy is placed within a quarter of a bit cell of its true start and end.
    const double cell = c.rate / channel.bitRate / (1 + channel.speedError);
    const auto sampleAt = [&](double cells) { return synth::cellTime(channel, cells) * c.rate; };
    for (std::size_t k = 0; k < reading.copies.size(); ++k) {
      const CopySeen& copy = reading.copies[k];
      const synth::CopyPlace& place = image.copies[k];
      SCOPED_TRACE("record " + std::to_string(place.record) + " copy " +
                   std::to_string(place.copy));
      EXPECT_EQ(copy.record, place.record);
      EXPECT_EQ(copy.copy, place.copy);
      EXPECT_TRUE(copy.passes());
      EXPECT_NEAR(copy.where.startSample, sampleAt(8.0 * place.mark), cell / 4);
      EXPECT_NEAR(copy.where.endSample, sampleAt(8.0 * (place.mark + 66)), cell / 4);
      EXPECT_DOUBLE_EQ(copy.where.startSeconds * c.rate, copy.where.startSample);
    }
  }
}

}  // namespace
}  // namespace ddv::rescue
