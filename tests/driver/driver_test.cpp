#include "driver/driver.h"

#include <gtest/gtest.h>

#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv {
namespace {

using test::Headless;
using test::TempFolder;

TEST(Dialogue, RecordingNameRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"tape", "tape.wav"},     {"tape.wav", "tape.wav"},   {"TAPE.WAV", "TAPE.WAV.wav"},
      {"a", "a.wav"},           {".wav", ".wav"},           {"wav", "wav.wav"},
      {"x.wav ", "x.wav .wav"}, {"dir/t.wav", "dir/t.wav"},
  };
  for (const auto& [answer, name] : cases) EXPECT_EQ(recordingName(answer), name) << answer;
}

TEST(Dialogue, WaveformAnswers) {
  for (const char* on : {"y", "yes", "Y", "YES"}) EXPECT_TRUE(wantsWaveform(on)) << on;
  for (const char* off : {"Yes", "yES", "n", "", "y ", "N", "no"})
    EXPECT_FALSE(wantsWaveform(off)) << off;
}

TEST(Dialogue, EmptyFirstAnswerEndsAtOnce) {
  TempFolder folder;
  Headless run({""});
  const ProgramEnd end = runToEnd(run);
  EXPECT_EQ(end.status, kExitDone);
  EXPECT_EQ(end.message, "");
  EXPECT_EQ(run.display.questionsAsked(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // The title on row 22 and the prompt on the bottom row; the answer's line end
  // scrolled the screen up by one.
  EXPECT_EQ(run.row(21), "DEDUVIDIRO Version 0.4B");
  EXPECT_EQ(run.io.console.cell(21, 1).colour, 14);
  EXPECT_EQ(run.row(22), "Enter (.WAV) File to load");
  EXPECT_EQ(run.row(23), "Press <enter> to Exit.");
  EXPECT_EQ(run.row(24), "->?");
}

TEST(Dialogue, MissingRecordingShowsTheStatusScreenAndSavesNothing) {
  TempFolder folder;
  Headless run({"tape", "n"});
  const ProgramEnd end = runToEnd(run);
  EXPECT_EQ(end.status, kExitNothing);
  EXPECT_EQ(end.message, "tape.wav: no such file, nothing converted");
  EXPECT_EQ(run.display.questionsAsked(), 2);
  EXPECT_FALSE(std::filesystem::exists("tape.wav"));
  EXPECT_EQ(run.row(1), std::string(56, ' ') + "DEDUVIDIRO Version 0.4B");
  EXPECT_EQ(run.io.console.cell(1, 57).colour, 14);
  EXPECT_EQ(run.row(2), "File:tape.wav  Size: 0 Dec  00000000 Hex");
  EXPECT_EQ(run.io.console.cell(2, 1).colour, 7);
  EXPECT_EQ(run.row(5), "Status: Locating File sync");
  EXPECT_EQ(run.state->GFX, 0);
}

TEST(Scan, RecordingWithoutSignalIsWalkedToItsEnd) {
  TempFolder folder;
  test::writeBytes("quiet.wav", test::wavBytes(std::vector<std::uint8_t>(5000, 140)));
  Headless run({"quiet.wav", "no"});
  const ProgramEnd end = runToEnd(run);
  EXPECT_EQ(end.status, kExitNothing);
  EXPECT_EQ(end.message, "quiet.wav: no tape file found in the recording; nothing saved");
  const State& s = *run.state;
  EXPECT_EQ(s.I, 45 + 5000);  // every byte number up to 44 + data size was taken
  EXPECT_EQ(s.F1, 0);
  EXPECT_EQ(s.ICOUNTER, 1);
  EXPECT_EQ(s.SMP, 140);
  EXPECT_EQ(run.row(4), "");  // no bit was decided
  // The start values before the scan.
  EXPECT_EQ(s.B, (44 + 5000) / 100);
  EXPECT_EQ(s.C, s.B);
  EXPECT_EQ(s.BITLEN, 33);
  EXPECT_EQ(s.POL, 1);
  EXPECT_EQ(s.FIADBYT, 1);
  EXPECT_EQ(s.Y, 348);
}

TEST(Scan, ARecordingShorterThanItsHeaderReadsZerosToTheBound) {
  TempFolder folder;
  test::writeBytes("short.wav", test::wavBytes(std::vector<std::uint8_t>(100, 128), 3000));
  Headless run({"short", "n"});
  EXPECT_EQ(runToEnd(run).status, kExitNothing);
  EXPECT_EQ(run.state->I, 45 + 3000);
  EXPECT_EQ(run.state->F1, 1);  // the zeros past the end are loud samples
  EXPECT_EQ(run.state->SMP, 0);
}

TEST(Dialogue, EndOfInputAtTheFirstQuestionEndsLikeAnEmptyAnswer) {
  TempFolder folder;
  Headless run;
  const ProgramEnd end = runToEnd(run);
  EXPECT_EQ(end.status, kExitDone);
  EXPECT_EQ(end.message, "");
  EXPECT_TRUE(run.io.inputEnded());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(Scan, EndsInTheSampleThatDealtWithTheLastRecord) {
  TempFolder folder;
  test::copyShippedTemplates();
  std::vector<std::uint8_t> data(2 * 64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 29);
  synth::Channel channel;
  channel.silenceAfter = 2;  // plenty of recording left after the tape file
  const std::vector<std::uint8_t> wav =
      synth::synthesizeTape(synth::tapeFromBytes(data), {}, channel);
  test::writeBytes("tape.wav", wav);
  Headless run({"tape", "n", "OUT"});
  ASSERT_EQ(runToEnd(run).status, kExitDone);
  // The last bit line names the sample of the last decision; the last sample read is
  // that one, not any later one.
  const std::string bitLine = run.row(4);
  const std::size_t at = bitLine.find("WAV Pos:");
  ASSERT_NE(at, std::string::npos) << bitLine;
  const long last = std::stol(bitLine.substr(at + 8));
  EXPECT_LT(last + 1000, static_cast<long>(wav.size()));
  // (The next sample differs, so reading it would show.)
  ASSERT_NE(wav[static_cast<std::size_t>(last - 1)], wav[static_cast<std::size_t>(last)]);
  EXPECT_EQ(run.state->SMP, wav[static_cast<std::size_t>(last - 1)]);
  EXPECT_EQ(run.state->PA, wav[static_cast<std::size_t>(last - 2)]);
}

}  // namespace
}  // namespace ddv
