// The second receiver as a reading of rescue's, on a table of channels, each take a file as
// the synthesizer writes it: every copy framed where the synthesizer put it, with a soft
// value for each of its bits, and the file the rescue makes of the reading alone byte for
// byte the synthesizer's, no record verified, combined or repaired with other bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "rescue/readings.h"
#include "rescue/side.h"
#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv::rescue {
namespace {

synth::TapeData tapeOf(int records) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(64 * records));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 167 + 13) ^ (i >> 3));
  return synth::tapeFromBytes(bytes);
}

struct Case {
  const char* name;
  std::function<void(synth::Channel&)> channel;
  int bits = 8;
  int channels = 1;
  // Samples taken out of the take (a cut): from where, how many. The synthesizer's places
  // after it move back by as many.
  std::function<double(const synth::Channel&)> cutAt;
  std::size_t cut = 0;
  std::vector<std::pair<int, int>> lost;  // (record, copy) the case destroys
};

TEST(SoftReading, EveryCopyWhereTheSynthesizerPutItWithItsSoftValues) {
  constexpr int kRecords = 8;
  const synth::TapeData tape = tapeOf(kRecords);
  const synth::TapeImage image = synth::layOut(tape);
  const auto markSample = [&](const synth::Channel& ch, std::size_t byte) {
    return synth::cellTime(ch, static_cast<double>(byte * 8)) * ch.sampleRate;
  };
  // Halfway through copy 1 of record 4, for the cut and the dropout.
  const auto middleOf4 = [&](const synth::Channel& ch) {
    return markSample(ch, image.copies[6].mark + 33);
  };
  const std::vector<Case> cases = {
      {"clean", [](synth::Channel&) {}, 8, 1, nullptr, 0, {}},
      {"hiss at 6 dB, 16 bits",
       [](synth::Channel& ch) {
         ch.swing = 10;
         ch.noise = synth::Noise::Hiss;
         ch.snrDb = 6;
       },
       16,
       1,
       nullptr,
       0,
       {}},
      {"wow 1 %", [](synth::Channel& ch) { ch.wow = 0.01; }, 8, 1, nullptr, 0, {}},
      {"a cut: 13 samples gone in a copy", [](synth::Channel&) {}, 8, 1, middleOf4, 13, {{4, 1}}},
      {"a dropout to 5 % for 10 ms in a copy, hiss at 20 dB",
       [&](synth::Channel& ch) {
         ch.noise = synth::Noise::Hiss;
         ch.snrDb = 20;
         ch.dropouts = {{middleOf4(ch) / ch.sampleRate, 0.010, 0.05}};
       },
       8,
       1,
       nullptr,
       0,
       {{4, 1}}},
      {"10 % slow", [](synth::Channel& ch) { ch.speedError = -0.10; }, 8, 1, nullptr, 0, {}},
      {"48 kHz 16-bit stereo in hiss at 30 dB",
       [](synth::Channel& ch) {
         ch.sampleRate = 48000;
         ch.noise = synth::Noise::Hiss;
         ch.snrDb = 30;
       },
       16,
       2,
       nullptr,
       0,
       {}},
  };
  const auto folder = test::freshFolder("soft_reading");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synth::Channel ch;
    ch.silenceAfter = 1;
    c.channel(ch);
    std::vector<float> wave =
        synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), ch);
    const double cutAt = c.cutAt ? c.cutAt(ch) : 1e30;
    if (c.cutAt) {
      const auto at = static_cast<std::ptrdiff_t>(cutAt);
      wave.erase(wave.begin() + at, wave.begin() + at + static_cast<std::ptrdiff_t>(c.cut));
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
