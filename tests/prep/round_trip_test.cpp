// Round trips through the whole chain: the synthesizer records a tape under each
// condition, the preparation turns the file into the converter's input, the converter
// (headless) turns that into a FIAD file, which must hold the source data byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "prep/measure/conditions.h"
#include "prep/prepare.h"
#include "prep/recording.h"
#include "prep/wav_output.h"
#include "support/headless_run.h"

namespace ddv::prep {

void PrintTo(const Condition& condition, std::ostream* out) { *out << condition.name; }

namespace {

constexpr int kRecords = 3;

class PrepRoundTrip : public testing::TestWithParam<Condition> {};

TEST_P(PrepRoundTrip, GivesTheSourceDataByteForByte) {
  const Condition& condition = GetParam();
  test::TempFolder folder;
  test::copyShippedTemplates();
  const synth::TapeData tape = randomTape(kRecords, 11);
  const std::string recording = recordingName(condition, "recording");
  ASSERT_TRUE(writeRecording(recording, conditionWave(tape, condition, 11), condition.format));

  Progress progress;
  Report report;
  OutputFile prepared("prepared.wav");
  writeWav(prepared, prepare(readRecording(recording, progress), Settings{}, report, progress));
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
