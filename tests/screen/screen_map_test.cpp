// The screen map of a whole scripted conversion: every status text at its row, column
// and colour, on the console and painted on the graphics screen, seen at each question
// and at the end. The recording comes from the synthesizer: five records whose two
// record-count copies disagree and whose third record is bad in both copies, so that the
// run asks every question the scan can ask.
#include <gtest/gtest.h>

#include <regex>

#include "driver/conversion_runner.h"
#include "platform/pc_colours.h"
#include "support/headless_run.h"
#include "support/screen_probe.h"
#include "synth/synth.h"

namespace ddv {
namespace {

// Keeps the screen as it stands at every question.
class ScreenAtQuestions : public HeadlessDisplay {
 public:
  using HeadlessDisplay::HeadlessDisplay;
  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override {
    consoles.push_back(screen.console);
    graphics.push_back(screen.graphics);
    return HeadlessDisplay::readLine(screen, maxLength);
  }
  std::vector<Console> consoles;
  std::vector<Graphics> graphics;
};

using namespace pc;  // the colours by name

struct Text {
  int row, column;
  std::string text;
  int colour;
};

void expectTexts(const Console& console, const Graphics& graphics, const std::vector<Text>& texts) {
  for (const Text& t : texts) {
    EXPECT_TRUE(test::showsText(console, &graphics, t.row, t.column, t.text, t.colour));
  }
}

class ScreenMap : public ::testing::Test {
 protected:
  void SetUp() override {
    test::copyShippedTemplates();
    synth::TapeData tape;
    for (int r = 0; r < 5; ++r) {
      synth::Record record{};
      for (int i = 0; i < synth::kRecordBytes; ++i)
        record[i] = static_cast<std::uint8_t>(r * 64 + i);
      tape.records.push_back(record);
    }
    synth::Layout layout;
    layout.count1 = 6;
    layout.count2 = 5;
    layout.corruptions = {{3, 1, 10, std::nullopt}, {3, 2, 10, std::nullopt}};
    test::writeBytes("rec.wav", synth::synthesizeTape(tape, layout));
    const ProgramEnd end = runConversion(*state, host);
    EXPECT_EQ(end.status, kExitIncomplete) << end.message;  // record 3 kept from two bad copies
    ASSERT_EQ(display.consoles.size(), 5u);  // name, view, record count, two bad copies, save
  }

  static constexpr std::size_t kCountQuestion = 2, kTwoBadQuestion = 3, kSaveQuestion = 4;

  test::TempFolder folder;
  ScreenAtQuestions display{{"rec", "y", "5", "y", "out"}};
  ConverterHost host{display};
  Platform& io = host.io;
  std::unique_ptr<State> state = std::make_unique<State>();
};

TEST_F(ScreenMap, AtTheRecordCountQuestionTheStatusRowsStandAboveTheWaveform) {
  const Console& con = display.consoles[kCountQuestion];
  const Graphics& g = display.graphics[kCountQuestion];
  expectTexts(con, g,
              {{1, 57, "DEDUVIDIRO Version 0.4B", kYellow},
               {2, 1, "File:rec.wav  Size: ", kWhite},
               {3, 1, "Average Volume: ", kLightGrey},
               {3, 26, "Byte ", kLightGrey},
               {4, 1, "Bit: ", kLightGrey},
               {5, 1, "record # error ", kLightGrey}});
  EXPECT_EQ(con.rowText(5).back(), '?');
  const std::string progress = con.rowText(6);
  EXPECT_TRUE(std::regex_match(progress, std::regex(R"( \d+ % Scanned)"))) << progress;
  expectTexts(con, g, {{6, 1, progress, kLightGrey}});
  for (int row = 7; row <= 25; ++row) EXPECT_EQ(con.rowText(row), "") << row;

  EXPECT_EQ(test::countColour(g, 0, 92, 639, 92, kRed), 640);
  EXPECT_EQ(test::countColour(g, 0, 349, 639, 349, kRed), 640);
  EXPECT_EQ(test::countColour(g, 0, 85, 101, 85, kBlue), 102);
  // The centre line under the trace and the cell-boundary marks.
  EXPECT_EQ(test::countColour(g, 0, 220, 639, 220, kRed) +
                test::countColour(g, 0, 220, 639, 220, kGreen) +
                test::countColour(g, 0, 220, 639, 220, kCyan),
            640);
  EXPECT_GT(test::countColour(g, 0, 220, 639, 220, kRed), 320);
  EXPECT_GT(test::countColour(g, 0, 93, 639, 348, kGreen), 1000);
  EXPECT_GT(test::countColour(g, 0, 93, 639, 348, kCyan), 1000);
}

TEST_F(ScreenMap, TheTwoBadCopiesQuestionStandsInRowSixBesideTheProgress) {
  const Console& con = display.consoles[kTwoBadQuestion];
  expectTexts(con, display.graphics[kTwoBadQuestion],
              {{3, 41, "Total Recs: 5  Reading: 3", kLightGrey},
               {5, 35, "! Error in Rec # 3", kLightGrey},
               {6, 20, "Two Consecutive Bad Recs. Continue (Y/N)? ", kLightGrey}});
  // Texts overwrite in place: the status phrase from column 9 leaves "record #" standing.
  expectTexts(con, display.graphics[kTwoBadQuestion], {{5, 1, "record #", kLightGrey}});
  EXPECT_NE(con.rowText(5).substr(0, 15), "record # error ");
}

TEST_F(ScreenMap, TheSaveDialogueStandsOnTheErasedPlotArea) {
  const Console& con = display.consoles[kSaveQuestion];
  const Graphics& g = display.graphics[kSaveQuestion];
  expectTexts(con, g,
              {{10, 1, "--- SAVE to Fiad File ---", kYellow},
               {11, 1, "ENTER FILE NAME TO SAVE.", kLightGrey},
               {12, 1, "Press <Enter> to Exit.", kLightGrey},
               {13, 1, "->? ", kLightGrey},
               {1, 57, "DEDUVIDIRO Version 0.4B", kYellow}});
  // Black from the top border down, but for the dialogue's letters (rows 10 to 13).
  EXPECT_EQ(test::countColour(g, 0, 93, 639, 125, 0), 640 * 33);
  EXPECT_EQ(test::countColour(g, 0, 182, 639, 348, 0), 640 * 167);
  EXPECT_EQ(test::countColour(g, 0, 126, 639, 181, 0) +
                test::countColour(g, 0, 126, 639, 181, kLightGrey) +
                test::countColour(g, 0, 126, 639, 181, kYellow),
            640 * 56);
  EXPECT_EQ(test::countColour(g, 0, 92, 639, 92, kRed), 640);
  EXPECT_EQ(test::countColour(g, 0, 349, 639, 349, kRed), 640);
}

TEST_F(ScreenMap, TheFinalScreenKeepsEveryTextWhereItWasLastPrinted) {
  expectTexts(io.console, io.graphics,
              {{1, 57, "DEDUVIDIRO Version 0.4B", kYellow},
               {2, 1, "File:rec.wav  Size: ", kWhite},
               {3, 41, "Total Recs: 5  Reading: ", kLightGrey},
               {5, 1, "record #", kLightGrey},
               {5, 35, "Record # 5 Checksum O.K.", kLightGrey},
               {6, 20, std::string(47, ' '), kLightGrey},  // the question erased
               {13, 1, "->? out", kLightGrey},
               {14, 1, " Saving out", kLightGrey},
               {15, 1, "Save Complete.", kLightGrey}});
  EXPECT_EQ(test::readBytes("out").size(), 128u + 2 * 256);
}

}  // namespace
}  // namespace ddv
