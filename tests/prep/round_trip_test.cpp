// Round trips through the whole chain: the synthesizer records a tape under each
// condition, the preparation turns the file into the converter's input, the converter
// (headless) turns that into a FIAD file, which must hold the source data byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "prep/measure/conditions.h"
#include "prep/prepare_file.h"
#include "prep/recording.h"
#include "prep/streaming_preparer.h"
#include "prep/wav_output.h"
#include "support/headless_run.h"

namespace ddv::prep {

void PrintTo(const Condition& condition, std::ostream* out) { *out << condition.name; }

namespace {

constexpr int kRecords = 3;

// Converts prepared samples headless; every record must come back byte for byte.
void expectConverts(const std::vector<std::uint8_t>& samples, const synth::TapeData& tape) {
  OutputFile prepared("prepared.wav");
  writeWav(prepared, samples);
  prepared.commit();
  test::Headless run({"prepared.wav", "n", "OUT"});
  const ProgramEnd end = test::runToEnd(run);
  ASSERT_EQ(end.status, kExitDone) << end.message;
  const std::vector<std::uint8_t> fiad = test::readBytes("OUT");
  ASSERT_EQ(fiad.size(), 128u + 256u);  // three records fill one sector but a quarter
  for (int k = 0; k < kRecords; ++k) {
    const auto start = fiad.begin() + 128 + 64 * k;
    EXPECT_TRUE(std::equal(tape.records[k].begin(), tape.records[k].end(), start))
        << "record " << k + 1;
  }
}

class PrepRoundTrip : public testing::TestWithParam<Condition> {};

TEST_P(PrepRoundTrip, GivesTheSourceDataByteForByte) {
  const Condition& condition = GetParam();
  test::TempFolder folder;
  test::copyShippedTemplates();
  const synth::TapeData tape = randomTape(kRecords, 11);
  const std::string recording = recordingName(condition, "recording");
  ASSERT_TRUE(writeRecording(recording, conditionWave(tape, condition, 11), condition.format));

  // The tool's own path: both passes over the file, the samples streamed out.
  auto prepared = [&](std::size_t jobs, std::string& json) {
    Progress progress;
    Settings settings;
    settings.jobs = jobs;
    std::vector<std::uint8_t> samples;
    json = reportJson(prepareFile(
        recording, settings,
        [&samples](const std::uint8_t* s, std::size_t n) {
          samples.insert(samples.end(), s, s + n);
        },
        progress));
    return samples;
  };
  std::string report;
  const std::vector<std::uint8_t> samples = prepared(1, report);
  expectConverts(samples, tape);
  // On threads, the same samples and the same report, byte for byte.
  for (const std::size_t jobs : {2u, 7u}) {
    std::string threaded;
    EXPECT_TRUE(prepared(jobs, threaded) == samples) << jobs << " jobs";
    EXPECT_EQ(threaded, report) << jobs << " jobs";
  }
}

// A take that arrives live (as from the recorder) goes through the streaming preparation
// in blocks of any size, with no first pass, and converts all the same.
TEST(PrepStream, PreparesALiveTakeBlockByBlock) {
  test::TempFolder folder;
  test::copyShippedTemplates();
  const synth::TapeData tape = randomTape(kRecords, 12);
  synth::Channel channel;
  channel.sampleRate = 48000;
  channel.noise = synth::Noise::Hiss;
  channel.snrDb = 24;
  channel.speedError = -0.08;
  std::vector<float> wave = synth::renderWaveform(
      synth::halfCellLevels(synth::bitsOf(synth::layOut(tape).bytes)), channel);
  std::vector<float> frames;  // stereo, the tape on the second channel
  for (float v : wave) {
    frames.push_back(0.0f);
    frames.push_back(v / 128);
  }
  Settings settings;
  settings.choice = ChannelChoice::kNamed;
  settings.channel = 1;
  Preparer preparer(settings, livePlan(settings, 48000, 2));
  std::vector<std::uint8_t> samples;
  std::size_t at = 0;
  for (std::size_t block = 1; at < wave.size(); block = block * 7 % 4093 + 1) {
    const std::size_t n = std::min(block, wave.size() - at);
    preparer.push(frames.data() + 2 * at, n, samples);
    at += n;
  }
  preparer.finish(samples);
  EXPECT_EQ(preparer.findings().gate.stretches, 1u);
  expectConverts(samples, tape);
}

std::string idOf(const testing::TestParamInfo<Condition>& param) { return param.param.id; }

INSTANTIATE_TEST_SUITE_P(Conditions, PrepRoundTrip, testing::ValuesIn(standardConditions()), idOf);

// The recordings people bring to a tape rescue: noise before the leader, interference,
// level swings, drifting speed, speech or opposite phase on the other channel, distorting
// channels, lossy codecs. All but Opus at 24 kbit/s, past the limit (docs/prep.md).
std::vector<Condition> realRecordings() {
  std::vector<Condition> list = realConditions();
  std::erase_if(list, [](const Condition& c) { return c.id == "Opus24k"; });
  return list;
}

INSTANTIATE_TEST_SUITE_P(RealRecordings, PrepRoundTrip, testing::ValuesIn(realRecordings()), idOf);

}  // namespace
}  // namespace ddv::prep
