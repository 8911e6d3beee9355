// The second receiver as a reading of rescue's, on a table of channels, each take a file as
// the synthesizer writes it: every copy framed where the synthesizer put it, with a soft
// value for each of its bits, and the file the rescue makes of the reading alone byte for
// byte the synthesizer's, no record verified, combined or repaired with other bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "rescue/readings.h"
#include "rescue/side.h"
#include "support/headless_run.h"
#include "support/receiver_channels.h"
#include "synth/synth.h"

namespace ddv::rescue {
namespace {

TEST(SoftReading, EveryCopyWhereTheSynthesizerPutItWithItsSoftValues) {
  constexpr int kRecords = 8;
  const synth::TapeData tape = test::receiverTape(kRecords);
  const synth::TapeImage image = synth::layOut(tape);
  const auto markSample = [&](const synth::Channel& ch, std::size_t byte) {
    return synth::cellTime(ch, static_cast<double>(byte * 8)) * ch.sampleRate;
  };
  const auto folder = test::freshFolder("soft_reading");
  for (const test::ChannelCase& c : test::receiverChannels(image, true)) {
    SCOPED_TRACE(c.name);
    synth::Channel ch;
    ch.silenceAfter = 1;
    // 16-bit takes with a swing of 10, so that no noise clips.
    if (c.bits == 16) ch.swing = 10;
    c.channel(ch);
    std::vector<float> wave =
        synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), ch);
    const double cutAt = c.cut > 0 ? test::cutAt(image, ch) : 1e30;
    if (c.cut > 0) {
      const auto at = wave.begin() + static_cast<std::ptrdiff_t>(cutAt);
      wave.erase(at, at + static_cast<std::ptrdiff_t>(c.cut));
    }
    const std::string path = (folder / "take.wav").string();
    test::writeBytes(
        path, synth::wavFile(wave, static_cast<std::uint32_t>(ch.sampleRate), c.bits, c.channels));
    const TakeInfo take = inspectTake(path);
    const std::vector<ReadingPlan> plans = moreReadings(take);
    const auto plan =
        std::find_if(plans.begin(), plans.end(), [](const ReadingPlan& p) { return p.receiver; });
    ASSERT_NE(plan, plans.end());
    const Reading reading = runReading(take, 0, *plan, {});
    EXPECT_EQ(reading.name, "receiver");
    EXPECT_TRUE(reading.failure.empty());

    const double cell = ch.sampleRate / ch.bitRate / (1 + ch.speedError);
    const auto sampleAt = [&](std::size_t byte) {
      const double at = markSample(ch, byte);
      return at >= cutAt ? at - static_cast<double>(c.cut) : at;
    };
    const auto near = [&](double at) {
      return std::find_if(reading.copies.begin(), reading.copies.end(), [&](const CopySeen& m) {
        return std::abs(m.where.startSample - at) < cell / 4;
      });
    };
    const auto count = near(sampleAt(image.firstMark));
    ASSERT_NE(count, reading.copies.end());
    EXPECT_GE(count->zerosBefore, tape::kLeaderBits);
    EXPECT_EQ(count->bytes[0], kRecords);
    for (const synth::CopyPlace& place : image.copies) {
      SCOPED_TRACE("record " + std::to_string(place.record) + " copy " +
                   std::to_string(place.copy));
      if (std::find(c.lost.begin(), c.lost.end(), std::make_pair(place.record, place.copy)) !=
          c.lost.end())
        continue;
      const auto copy = near(sampleAt(place.mark));
      ASSERT_NE(copy, reading.copies.end());
      EXPECT_TRUE(copy->passes());
      EXPECT_EQ(copy->bytes, tape.records[static_cast<std::size_t>(place.record - 1)]);
      EXPECT_NEAR(copy->where.endSample, sampleAt(place.mark + 66), cell / 4);
      // A soft value for every bit, its sign the bit read.
      ASSERT_TRUE(copy->soft());
      for (int b = 0; b < kCopyBits; ++b) {
        const int value =
            b < 8 * kRecordBytes ? copy->bytes[static_cast<std::size_t>(b / 8)] : copy->checkRead;
        EXPECT_EQ(unpackLlr(copy->llrs[static_cast<std::size_t>(b)]) > 0,
                  ((value >> (7 - b % 8)) & 1) != 0);
      }
    }

    // The rescue of the reading alone: the synthesizer's file, no record sure of other bytes.
    const Side side = findFiles({reading}, 1, std::nullopt);
    ASSERT_EQ(side.files.size(), 1u);
    const MergeResult& merge = side.files.front().merge;
    ASSERT_EQ(merge.records.size(), static_cast<std::size_t>(kRecords));
    for (const RecordVerdict& v : merge.records) {
      SCOPED_TRACE("record " + std::to_string(v.number));
      EXPECT_EQ(v.bytes, tape.records[static_cast<std::size_t>(v.number - 1)]);
      EXPECT_NE(v.status, Status::kConflict);
      EXPECT_NE(v.status, Status::kMissing);
      EXPECT_EQ(v.confidence.size(), static_cast<std::size_t>(kRecordBytes));
    }
  }
}

}  // namespace
}  // namespace ddv::rescue
