#include "driver/save_step.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "support/headless_run.h"

namespace ddv {
namespace {

using test::Headless;
using test::TempFolder;

// The save step at the end of a conversion of `records` records.
ProgramEnd save(Headless& run, float records) {
  State& s = *run.state;
  s.RECS = records;
  for (std::size_t i = 1; i <= 64 * static_cast<std::size_t>(records); ++i) {
    s.FILEDAT[i] = static_cast<std::uint8_t>(i * 3 + 1);
  }
  try {
    SAVEFIAD(s, run.host);
  } catch (const ProgramEnd& end) {
    return end;
  }
  return ProgramEnd{-1, "returned"};
}

TEST(SaveFiad, WritesHeaderAndWholeSectors) {
  TempFolder folder;
  Headless run({"GAME"});
  EXPECT_EQ(save(run, 5).status, kExitDone);
  const std::vector<std::uint8_t> file = test::readBytes("GAME");
  ASSERT_EQ(file.size(), 640u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 10), "GAME      ");
  EXPECT_EQ(file[12], 1);
  EXPECT_EQ(file[15], 2);
  EXPECT_EQ(file[16], 64);
  for (std::size_t i = 0; i < 320; ++i)
    EXPECT_EQ(file[128 + i], static_cast<std::uint8_t>((i + 1) * 3 + 1));
  for (std::size_t i = 448; i < 640; ++i) EXPECT_EQ(file[i], 0) << i;
  EXPECT_EQ(run.row(10), "--- SAVE to Fiad File ---");
  EXPECT_EQ(run.io.console.cell(10, 1).colour, 14);
  EXPECT_EQ(run.row(11), "ENTER FILE NAME TO SAVE.");
  EXPECT_EQ(run.io.console.cell(11, 1).colour, 7);
  EXPECT_EQ(run.row(12), "Press <Enter> to Exit.");
  EXPECT_EQ(run.row(13), "->? GAME");
  EXPECT_EQ(run.row(14), " Saving GAME");
  EXPECT_EQ(run.row(15), "Save Complete.");
}

TEST(SaveFiad, FileSizes) {
  struct SizeCase {
    float records;
    std::size_t size;
    int status;  // a count of 0 saves the header alone: it may come from a false data mark
  };
  const SizeCase cases[] = {
      {0, 128, kExitIncomplete}, {4, 384, kExitDone}, {255, 128 + 64 * 256, kExitDone}};
  for (const SizeCase& c : cases) {
    TempFolder folder;
    Headless run({"OUT"});
    const ProgramEnd end = save(run, c.records);
    EXPECT_EQ(end.status, c.status) << c.records;
    EXPECT_EQ(std::filesystem::file_size("OUT"), c.size);
    if (c.status == kExitIncomplete) {
      EXPECT_NE(end.message.find("false data mark"), std::string::npos);
    }
  }
}

// The recording ended while record 3 of 5 was read: records 1 and 2 are saved, the header
// counts them, the sector ends in zeros, and the line names the missing records.
TEST(SaveFiad, AnEarlyEndSavesTheRecordsRead) {
  TempFolder folder;
  Headless run({"OUT"});
  run.state->CURRREC = 3;
  run.state->FILEDAT[64 * 2 + 5] = 0xAA;  // a byte of the broken-off record 3
  const ProgramEnd end = save(run, 5);
  EXPECT_EQ(end.status, kExitIncomplete);
  EXPECT_EQ(end.message,
            "OUT saved; the recording ended before record 3: records 3 to 5 are missing");
  const std::vector<std::uint8_t> file = test::readBytes("OUT");
  ASSERT_EQ(file.size(), 128u + 256u);
  EXPECT_EQ(file[15], 1);
  EXPECT_EQ(file[16], 128);
  for (std::size_t i = 0; i < 128; ++i)
    EXPECT_EQ(file[128 + i], static_cast<std::uint8_t>((i + 1) * 3 + 1));
  for (std::size_t i = 256; i < 384; ++i) EXPECT_EQ(file[i], 0) << i;
}

TEST(SaveFiad, LongNameIsCutInTheHeaderButNotOnDisk) {
  TempFolder folder;
  Headless run({"LONGERNAME12"});
  EXPECT_EQ(save(run, 1).status, kExitDone);
  const std::vector<std::uint8_t> file = test::readBytes("LONGERNAME12");
  EXPECT_EQ(std::string(file.begin(), file.begin() + 12), std::string("LONGERNAME") + '\0' + '\0');
}

TEST(SaveFiad, EmptyNameWritesNothing) {
  TempFolder folder;
  Headless run({""});
  EXPECT_EQ(save(run, 3).status, kExitDone);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  Headless ended;  // the end of input is no choice of the user's
  EXPECT_EQ(save(ended, 3).status, kExitNothing);
}

TEST(SaveFiad, ReplacesAnExistingFileWholeAndLeavesNoTemporaryFile) {
  TempFolder folder;
  test::writeBytes("OUT", std::vector<std::uint8_t>(5000, 7));
  Headless run({"OUT"});
  EXPECT_EQ(save(run, 1).status, kExitDone);
  EXPECT_EQ(std::filesystem::file_size("OUT"), 384u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

// A failed save shows why and asks again; the scan is not lost. The end of the input then
// ends the run unsaved, naming the last failure.
TEST(SaveFiad, AFailedSaveAsksAgain) {
  TempFolder folder;
  std::filesystem::create_directory("adir");
  test::writeBytes("OLD", std::vector<std::uint8_t>(10, 7));
  const char* badNames[] = {"missing/OUT", "adir", "/dev/full"};
  for (const char* name : badNames) {
    Headless run({name, "GOOD"});
    const ProgramEnd end = save(run, 2);
    EXPECT_EQ(end.status, kExitDone) << name << ": " << end.message;
    EXPECT_EQ(run.row(14), std::string(" Saving ") + name);
    EXPECT_EQ(run.row(15).rfind(std::string("Not saved: ") + name, 0), 0u) << run.row(15);
    EXPECT_EQ(run.row(16), "->? GOOD");
    EXPECT_EQ(run.row(17), " Saving GOOD");
    EXPECT_EQ(run.row(18), "Save Complete.");
    EXPECT_EQ(std::filesystem::file_size("GOOD"), 128u + 256u);
    std::filesystem::remove("GOOD");
    Headless ended({name});
    const ProgramEnd unsaved = save(ended, 2);
    EXPECT_EQ(unsaved.status, kExitNothing);
    EXPECT_NE(unsaved.message.find(name), std::string::npos) << unsaved.message;
    EXPECT_NE(unsaved.message.find("input ended at the output name; nothing saved"),
              std::string::npos);
  }
  // A disk that fills up while the file is written: the old file is kept.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 200;
  setrlimit(RLIMIT_FSIZE, &small);
  Headless run({"OLD"});
  const ProgramEnd end = save(run, 4);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(end.status, kExitNothing);
  EXPECT_NE(end.message.find("File too large"), std::string::npos) << end.message;
  EXPECT_EQ(test::readBytes("OLD"), std::vector<std::uint8_t>(10, 7));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 2);  // adir and OLD: no partial file
}

TEST(SaveFiad, DevicesAreWrittenDirectly) {
  TempFolder folder;
  Headless run({"/dev/null"});
  EXPECT_EQ(save(run, 2).status, kExitDone);
  EXPECT_EQ(run.row(15), "Save Complete.");
}

}  // namespace
}  // namespace ddv
