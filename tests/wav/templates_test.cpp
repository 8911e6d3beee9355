/*
 * Checks how GTDAT loads the four bit templates into the tables B0P, B0N, B1P and B1N. Each test
 * writes template files into a temporary current folder, runs load, and reads the tables, the
 * counters left behind and the console rows. The sample values are ramps with a different start
 * for each file, so a wrong table, file or position shows up in the numbers.
 */
#include "wav/templates.h"

#include <gtest/gtest.h>

#include "support/headless_run.h"

namespace ddv {
namespace {

using test::Headless;
using test::TempFolder;

std::vector<std::uint8_t> ramp(std::size_t n, std::uint8_t start) {
  std::vector<std::uint8_t> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::uint8_t>(start + i);
  return samples;
}

// Writes to whatever folder is current, so a TempFolder must exist first. The order here, which is
// also the loading order, gives the starts 10, 20, 30 and 40.
void writeTemplates(std::size_t n) {
  test::writeBytes("bit0pos1.wav", test::wavBytes(ramp(n, 10)));
  test::writeBytes("bit0neg1.wav", test::wavBytes(ramp(n, 20)));
  test::writeBytes("bit1pos1.wav", test::wavBytes(ramp(n, 30)));
  test::writeBytes("bit1neg1.wav", test::wavBytes(ramp(n, 40)));
}

// Turns the exception that ends the program into a return value, so tests can examine the state
// afterwards. Status -1 stands for a load that ran to its end.
ProgramEnd load(Headless& run) {
  run.state->BASVER = 1;
  run.state->MASKSET = "1";
  try {
    GTDAT(*run.state, run.io, run.host.templatesShown());
  } catch (const ProgramEnd& end) {
    return end;
  }
  return ProgramEnd{-1, "loaded"};
}

TEST(Templates, LoadsTheFourFilesInOrderFromPositionOne) {
  TempFolder folder;
  writeTemplates(32);
  Headless run;
  EXPECT_EQ(load(run).status, -1);
  const State& s = *run.state;
  // Tables count from 1, so sample k - 1 is in slot k, and slots 0 and 33 stay at 0.
  for (std::size_t k = 1; k <= 32; ++k) {
    EXPECT_EQ(s.B0P[k], 10 + k - 1);
    EXPECT_EQ(s.B0N[k], 20 + k - 1);
    EXPECT_EQ(s.B1P[k], 30 + k - 1);
    EXPECT_EQ(s.B1N[k], 40 + k - 1);
  }
  EXPECT_EQ(s.B0P[0], 0);
  EXPECT_EQ(s.B0P[33], 0);
  // The sample counter ends one past the last of the 32 samples.
  EXPECT_EQ(s.SMP, 33);
  EXPECT_EQ(s.RECS, 32);
  EXPECT_EQ(s.FILE, "bit1neg1.wav");
  EXPECT_FALSE(run.io.input.isOpen());
  // One size line per template, in loading order (each takes two rows).
  for (int r : {1, 3, 5, 7}) EXPECT_EQ(run.row(r).substr(0, 9), "Size: 32 ");
  EXPECT_EQ(run.row(9), "");
}

TEST(Templates, SixtyFourSamplesAreAcceptedSixtyFiveStop) {
  {
    // The inner block ends this folder's life before the next one is made, so the previous current
    // folder is back by then.
    TempFolder folder;
    writeTemplates(64);
    Headless run;
    EXPECT_EQ(load(run).status, -1);
    EXPECT_EQ(run.state->B1N[64], static_cast<std::uint8_t>(40 + 63));
  }
  TempFolder folder;
  writeTemplates(32);
  // Only the second file is too long. The first loads normally, the size lines of both fill rows 1
  // to 4, and the message lands on row 5.
  test::writeBytes("bit0neg1.wav", test::wavBytes(ramp(65, 20)));
  Headless run;
  const ProgramEnd end = load(run);
  EXPECT_EQ(end.status, kExitNothing);
  EXPECT_EQ(end.message, "bit0neg1.wav: more than 64 samples");
  EXPECT_EQ(run.row(5), "* Bit Data table too big.");
  EXPECT_EQ(run.state->B0N[1], 0);  // no sample of that file was read
  EXPECT_EQ(run.state->B1P[1], 0);  // later templates are not loaded
  EXPECT_EQ(run.state->B0P[1], 10);
}

// None of these three conditions stops the load: slots without a sample read as 0, and a missing
// file gets a size line of 0 like an empty one.
TEST(Templates, ShortMissingAndEmptyTemplates) {
  TempFolder folder;
  writeTemplates(32);
  test::writeBytes("bit0pos1.wav", test::wavBytes(ramp(20, 10)));
  std::filesystem::remove("bit1pos1.wav");
  test::writeBytes("bit1neg1.wav", test::wavBytes({}));
  Headless run;
  EXPECT_EQ(load(run).status, -1);
  const State& s = *run.state;
  // The twentieth sample is 10 + 19 = 29, the last one this file has.
  EXPECT_EQ(s.B0P[20], 29);
  for (std::size_t k = 21; k <= 64; ++k) EXPECT_EQ(s.B0P[k], 0);
  for (std::size_t k = 0; k <= 64; ++k) EXPECT_EQ(s.B1P[k], 0);
  for (std::size_t k = 0; k <= 64; ++k) EXPECT_EQ(s.B1N[k], 0);
  // The last template is empty, so the counter stays at its starting value of 1.
  EXPECT_EQ(s.SMP, 1);
  EXPECT_EQ(run.row(5).substr(0, 8), "Size: 0 ");
  EXPECT_FALSE(std::filesystem::exists("bit1pos1.wav"));
}

TEST(Templates, ComeFromTheDataFolderWhenNotInTheCurrentOne) {
  TempFolder folder;
  std::filesystem::create_directory("share");
  // writeTemplates has no folder argument, so the current folder is moved to share and back again.
  std::filesystem::current_path("share");
  writeTemplates(32);
  std::filesystem::current_path(folder.path());
  test::writeBytes("bit0pos1.wav", test::wavBytes(ramp(32, 100)));  // the local one wins
  Headless run;
  run.io.dataFolder = folder.path() / "share";
  EXPECT_EQ(load(run).status, -1);
  // The choice is made file by file: 100 comes from the local file, while 20 and 40 + 31 = 71 come
  // from the data folder.
  EXPECT_EQ(run.state->B0P[1], 100);
  EXPECT_EQ(run.state->B0N[1], 20);
  EXPECT_EQ(run.state->B1N[32], 71);
}

}  // namespace
}  // namespace ddv
