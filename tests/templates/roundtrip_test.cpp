// Round trips: random tape files put on tape by the synthesizer and read back by the real
// program, headless, with the shipped templates, under every channel condition that the
// shipped set must decode without a single failed record.
#include <gtest/gtest.h>

#include <functional>

#include "platform/program_end.h"
#include "templates/templates.h"

namespace ddv::templates {
namespace {

// The path comes from the build, so the tests find the templates from any working directory.
const std::filesystem::path kShipped = std::filesystem::path(DDV_SOURCE_DIR) / "data";

// apply changes a default channel. Dropouts are only a flag here because placing them needs the
// length of the tape, which apply is not given.
struct Condition {
  const char* name;
  std::function<void(synth::Channel&)> apply;
  bool dropouts = false;
};

// The index of an entry goes into the seed and its name into the test name. Inserting one in the
// middle therefore gives the later conditions other random tapes.
const Condition kConditions[] = {
    {"Default", [](synth::Channel&) {}},
    {"Swing30", [](synth::Channel& c) { c.swing = 30; }},
    {"Swing60", [](synth::Channel& c) { c.swing = 60; }},
    {"Swing120", [](synth::Channel& c) { c.swing = 120; }},
    {"SpeedMinus3", [](synth::Channel& c) { c.speedError = -0.03; }},
    {"SpeedPlus5", [](synth::Channel& c) { c.speedError = 0.05; }},
    {"Wow1Flutter03",
     [](synth::Channel& c) {
       c.wow = 0.01;
       c.flutter = 0.003;
     }},
    {"Inverted", [](synth::Channel& c) { c.inverted = true; }},
    {"DcMinus20", [](synth::Channel& c) { c.dcOffset = -20; }},
    {"DcPlus20", [](synth::Channel& c) { c.dcOffset = 20; }},
    {"Dropouts3x5ms", [](synth::Channel&) {}, true},
    {"Hiss50dB",
     [](synth::Channel& c) {
       c.noise = synth::Noise::Hiss;
       c.snrDb = 50;
     }},
};

struct Case {
  int condition;
  int records;
};

// GoogleTest finds this by its name and argument type and prints a failing case as, for example,
// "Swing30/4".
void PrintTo(const Case& c, std::ostream* os) {
  *os << kConditions[c.condition].name << "/" << c.records;
}

Conversion roundTrip(const synth::TapeData& tape, const Condition& condition, std::uint64_t seed) {
  synth::Channel ch;
  ch.seed = seed;
  // The condition is applied before the dropouts are spread, because spreadDropouts takes the
  // channel as it will be used.
  condition.apply(ch);
  if (condition.dropouts) {
    // One cell per bit, so eight for each byte laid out on the tape.
    const std::size_t cells = synth::layOut(tape).bytes.size() * 8;
    ch.dropouts = synth::spreadDropouts(ch, cells, 3, 0.005, 0.3);
  }
  return convert(synth::synthesizeTape(tape, {}, ch), kShipped, tape);
}

void expectIdentical(const Conversion& r, const synth::TapeData& tape) {
  // A count of 0 saves the header alone, which a false data mark would do too: status 3.
  EXPECT_EQ(r.status, tape.records.empty() ? kExitIncomplete : kExitDone) << r.message;
  ASSERT_TRUE(r.saved) << r.message;
  EXPECT_EQ(r.recordsRecovered, r.recordsExpected);
  // With no questions asked, the result did not depend on an answer from the user.
  EXPECT_EQ(r.countQuestions, 0);
  EXPECT_EQ(r.twoBadQuestions, 0);
  // Byte for byte but for the name field, which holds the name typed at the save step.
  const std::vector<std::uint8_t> want = expectedFiad(tape, "");
  // Must hold before std::equal, which reads as many bytes from r.fiad as want has.
  ASSERT_EQ(r.fiad.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin() + 10, want.end(), r.fiad.begin() + 10));
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecodesByteIdentically) {
  const Case c = GetParam();
  // Each case has its own fixed seed, so a failure can be repeated: condition 2 with 17 records
  // uses 217. The record counts stay below 100, so no two cases share a seed.
  const auto seed = static_cast<std::uint64_t>(100 * c.condition + c.records);
  const synth::TapeData tape = randomTape(c.records, seed);
  expectIdentical(roundTrip(tape, kConditions[c.condition], seed), tape);
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (int c = 0; c < static_cast<int>(std::size(kConditions)); ++c) {
    // Four 64-byte records fill a 256-byte sector. So 4 ends exactly on a sector, 5 and 17 each
    // begin a new one with a single record, and 1 leaves its only sector partly used.
    for (int records : {1, 4, 5, 17}) cases.push_back({c, records});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Channels, RoundTrip, ::testing::ValuesIn(allCases()),
                         [](const auto& param) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores, hence "_" here and not the "/" of PrintTo.
                           return std::string(kConditions[param.param.condition].name) + "_" +
                                  std::to_string(param.param.records);
                         });

TEST(RoundTripLong, A255RecordTapeFile) {
  // 255 is the largest count that fits the single count byte.
  const synth::TapeData tape = randomTape(255, 255);
  expectIdentical(roundTrip(tape, kConditions[0], 255), tape);
}

TEST(RoundTripLong, AnEmptyTapeFile) {
  const synth::TapeData tape;
  expectIdentical(roundTrip(tape, kConditions[0], 1), tape);
}

// The synthesizer's error cases as the program meets them.
Conversion withLayout(const synth::TapeData& tape, const synth::Layout& layout) {
  // The channel is left at its defaults, so the layout is the only source of errors.
  return convert(synth::synthesizeTape(tape, layout, {}), kShipped, tape);
}

TEST(ErrorCases, BadFirstCopyIsReplacedByTheSecond) {
  const synth::TapeData tape = randomTape(3, 7);
  synth::Layout layout;
  layout.corruptions.push_back({2, 1, 30, {}});
  expectIdentical(withLayout(tape, layout), tape);
}

TEST(ErrorCases, BadSecondCopyIsPassedOver) {
  const synth::TapeData tape = randomTape(3, 8);
  synth::Layout layout;
  // Positions 1 to 64 of a copy are data, so 65 is its check byte. The first copy is good and
  // already taken, so this error must not show in the result.
  layout.corruptions.push_back({2, 2, 65, {}});
  expectIdentical(withLayout(tape, layout), tape);
}

TEST(ErrorCases, BothCopiesBadAsksAndKeepsTheSecond) {
  const synth::TapeData tape = randomTape(3, 9);
  synth::Layout layout;
  // The copies are damaged at different places, so the saved record shows which was kept: a zero
  // in data byte 5 would be the first copy, in data byte 6 the second. Seed 9 matters too, since
  // overwriting a byte that was already 0 would be no error.
  layout.corruptions.push_back({2, 1, 5, 0x00});
  layout.corruptions.push_back({2, 2, 6, 0x00});
  const Conversion r = withLayout(tape, layout);
  ASSERT_TRUE(r.saved);
  EXPECT_EQ(r.twoBadQuestions, 1);
  // Record 2 is saved but does not count as recovered.
  EXPECT_EQ(r.recordsRecovered, 2);
  synth::TapeData second = tape;
  second.records[1][5] = 0x00;  // data byte 6 of record 2: position 6 of its copy
  // Record 2 takes bytes 64 to 127 after the 128-byte header.
  EXPECT_EQ(std::vector<std::uint8_t>(r.fiad.begin() + 128 + 64, r.fiad.begin() + 128 + 128),
            std::vector<std::uint8_t>(second.records[1].begin(), second.records[1].end()));
}

TEST(ErrorCases, DifferentCountCopiesAskForTheCount) {
  const synth::TapeData tape = randomTape(4, 10);
  synth::Layout layout;
  layout.count1 = 4;
  layout.count2 = 9;
  const Conversion r = withLayout(tape, layout);
  // The copies say 4 and 9. One answer settles the count, and the four records are then read as
  // usual.
  EXPECT_EQ(r.countQuestions, 1);
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(r.recordsRecovered, 4);
}

TEST(ErrorCases, ACutTapeSavesTheRecordsItRead) {
  const synth::TapeData tape = randomTape(4, 11);
  synth::Layout layout;
  // The tape ends at the second copy of record 2, so records 1 and 2 can still be read.
  layout.cut = synth::Cut{2, 2};
  const Conversion r = withLayout(tape, layout);
  ASSERT_TRUE(r.saved) << r.message;
  EXPECT_EQ(r.status, kExitIncomplete);
  EXPECT_EQ(r.recordsRecovered, 2);
  ASSERT_EQ(r.fiad.size(), 128u + 256u);  // two records: one sector, half of it used
  // Byte 15 counts the sectors and byte 16 the bytes used in the last one: 2 x 64 = 128.
  EXPECT_EQ(r.fiad[15], 1);
  EXPECT_EQ(r.fiad[16], 128);
  EXPECT_NE(r.message.find("records 3 to 4 are missing"), std::string::npos) << r.message;
}

TEST(ErrorCases, AShortLeaderStillCalibrates) {
  const synth::TapeData tape = randomTape(2, 12);
  synth::Layout layout;
  layout.leaderBytes = 32;
  expectIdentical(withLayout(tape, layout), tape);
}

}  // namespace
}  // namespace ddv::templates
