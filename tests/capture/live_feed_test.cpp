/*
 * Runs a synthesized tape through the live path from end to end: 16-bit frames go into the feed in
 * blocks, its 8-bit output goes into the live decoding, and the resulting record map is checked.
 * The cases vary sample rate, channel count and gain, and each must still yield every record from
 * its first copy.
 */
#include "capture/live_feed.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture/live_decoding.h"
#include "synth/synth.h"

namespace ddv::capture {
namespace {

// A tape of 8 records as a sound card delivers it: 16-bit frames at `rate`, each channel
// the recording times its gain.
std::vector<std::int16_t> captured(double rate, std::vector<double> gains) {
  std::vector<std::uint8_t> data(8 * 64);
  // 29 is odd, so the bytes run through all 256 values before repeating, which happens every four
  // records.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 29 + 3);
  synth::Channel channel;
  channel.sampleRate = rate;
  const auto image = synth::layOut(synth::tapeFromBytes(data));
  const auto wave =
      synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), channel);
  const auto file = synth::wavFile(wave, static_cast<std::uint32_t>(rate), 16,
                                   static_cast<int>(gains.size()), gains);
  // Past the 44 header bytes each sample is two bytes, low byte first. The vector holds
  // interleaved samples, so a stereo frame takes two entries.
  std::vector<std::int16_t> frames((file.size() - 44) / 2);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i] = static_cast<std::int16_t>(file[44 + 2 * i] | file[45 + 2 * i] << 8);
  }
  return frames;
}

TEST(LiveFeed, GivesTheConverterSamplesItReadsEveryRecordFrom) {
  struct Case {
    const char* name;
    double rate;
    std::vector<double> gains;
  };
  const Case cases[] = {
      {"44.1 kHz stereo", 44100, {1, 1}},
      {"48 kHz stereo, the right channel silent", 48000, {1, 0}},
      {"96 kHz mono, quiet", 96000, {0.05}},
  };
  for (const Case& c : cases) {
    const auto channels = static_cast<int>(c.gains.size());
    const std::vector<std::int16_t> frames = captured(c.rate, c.gains);
    LiveFeed feed(static_cast<int>(c.rate), channels);
    LiveDecoding decoding(DDV_DATA_DIR);
    std::vector<std::uint8_t> out;
    const std::size_t tenth = static_cast<std::size_t>(c.rate / 10);
    const std::size_t count = frames.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < count; at += tenth) {
      // The position counts frames, so it is scaled by the channels to index samples; the last
      // block may be shorter.
      feed.convert(frames.data() + at * static_cast<std::size_t>(channels),
                   std::min(tenth, count - at), out);
      decoding.feed(out);
    }
    // The feed is finished first, so that what it still holds reaches the decoding before that is
    // closed.
    feed.finish(out);
    decoding.feed(out);
    decoding.finish();
    ASSERT_EQ(decoding.records().size(), 1u) << c.name;
    const RecordMap map = decoding.records().front();
    EXPECT_EQ(map.count, 8) << c.name;
    EXPECT_EQ(map.withVerdict(RecordRead::FirstCopy), 8) << c.name;
    EXPECT_TRUE(map.finished) << c.name;
  }
}

}  // namespace
}  // namespace ddv::capture
