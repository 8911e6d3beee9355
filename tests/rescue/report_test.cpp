// What a rescue shows and writes, from one outcome: the record map, the lines for the
// records that are not verified, the summary and the JSON report.
#include "rescue/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "rescue/evidence_fixture.h"
#include "rescue/side.h"
#include "rescue/text_report.h"

namespace ddv::rescue {
namespace {

using namespace fixture;

// Two takes of 3 records: record 1 verified; record 2 verified from take 2 only, its
// framer labels shifted by a missed mark in take 1; record 3 unverified; record 4 missing.
Outcome sampleOutcome() {
  Outcome outcome;
  for (const char* name : {"one.wav", "two.flac"}) {
    TakeInfo take;
    take.path = std::string("takes/") + name;
    take.name = name;
    outcome.takes.push_back(take);
  }
  outcome.readings = {
      marks(0, with(without(clean(3), {2}), {{4, value(3, 1), false}, {5, value(3, 2), false}}), 4),
      marks(1, with(clean(3), {{4, value(3, 1), false}, {5, value(3, 3), false}}), 4)};
  outcome.readings[1].name = "prepared";
  outcome.side = findFiles(outcome.readings, 2, std::nullopt);
  outcome.readingUsed = {true, true};
  outcome.side.files.front().outputName = "GAME";
  outcome.side.files.front().written = true;
  outcome.written = true;
  return outcome;
}

TEST(RecordMap, OneLetterPerRecordInRowsOfSixteen) {
  MergeResult merge;
  for (int n = 1; n <= 20; ++n) {
    RecordVerdict v;
    v.number = n;
    v.status = n == 3    ? Status::kConflict
               : n == 17 ? Status::kUnverified
               : n == 20 ? Status::kMissing
                         : Status::kVerified;
    merge.records.push_back(v);
  }
  EXPECT_EQ(recordMap(merge, false),
            " 1-16  V V C V V V V V V V V V V V V V\n"
            "17-20  U V V M\n"
            "V verified  C conflict  U unverified  M missing\n");
  const std::string coloured = recordMap(merge, true);
  EXPECT_NE(coloured.find("\033[30;43mC\033[0m"), std::string::npos);
  EXPECT_NE(coloured.find("\033[30;41mU\033[0m"), std::string::npos);
  EXPECT_EQ(recordMap(MergeResult{}, false), "");
  // A fragment holding its file's end: its records numbered from that end, as the page's
  // grid and the report number them, and saying so.
  EXPECT_EQ(recordMap(merge, false, true), fromEndNote(20) + "\n" +
                                               "20-5   V V C V V V V V V V V V V V V V\n"
                                               " 4-1   U V V M\n"
                                               "V verified  C conflict  U unverified  M missing\n");
  EXPECT_NE(fromEndNote(20).find("The last 20 records of the file, numbered from its end"),
            std::string::npos);
}

TEST(RecordMap, NoColourWhenAskedOrNotATerminal) {
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(colourWanted(STDOUT_FILENO));
  ::unsetenv("NO_COLOR");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(colourWanted(fds[1]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(RecordMap, LinesSayWhereToLook) {
  const Outcome outcome = sampleOutcome();
  ASSERT_EQ(outcome.side.files.size(), 1u);
  const std::vector<std::string> lines = recordLines(outcome, outcome.side.files.front());
  ASSERT_EQ(lines.size(), 2u);
  // Record 3: no copy passes; the nearest copy to the vote is named with its place.
  EXPECT_EQ(lines[0].rfind("record 3: unverified: no copy passes its check; saved the byte vote of "
                           "4 copies on 2 takes; "
                           "nearest is copy 1 in one.wav at ",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find(", check byte read 0x"), std::string::npos);
  EXPECT_EQ(
      lines[1],
      "record 4: missing: never read; zero-filled; it should lie at 0:07.2 to 0:08.0 in one.wav");
  Settings settings;
  settings.output = "GAME";
  EXPECT_EQ(summaryLines(settings, outcome),
            std::vector<std::string>{"4 records (count agreed): 2 verified, 0 conflict, 1 "
                                     "unverified, 1 missing; GAME written"});
}

TEST(RecordMap, RecordsInARowWithOneVerdictAreOneLine) {
  // Records 3 to 6 fail in both copies, each in a byte of its own; record 8 is never read.
  Outcome outcome;
  TakeInfo take;
  take.name = "one.wav";
  outcome.takes = {take};
  std::vector<Copy> copies = without(clean(8), {14, 15});
  for (int slot = 4; slot < 12; ++slot) copies = with(copies, {noisy(slot, slot)});
  outcome.readings = {marks(0, copies, 8)};
  outcome.side = findFiles(outcome.readings, 1, std::nullopt);
  outcome.readingUsed = {true};
  ASSERT_EQ(outcome.side.files.size(), 1u);
  const std::vector<std::string> lines = recordLines(outcome, outcome.side.files.front());
  ASSERT_EQ(lines.size(), 2u);
  // From the first record's nearest copy to the last's.
  const SideFile& file = outcome.side.files.front();
  const auto nearest = [&](int number) -> const CopySeen& {
    const CopyRef& ref = *file.merge.records[static_cast<std::size_t>(number - 1)].source;
    return file.pieces[static_cast<std::size_t>(ref.reading)]
        .copies[static_cast<std::size_t>(ref.copy)];
  };
  const CopySeen& third = nearest(3);
  const CopySeen& sixth = nearest(6);
  EXPECT_EQ(lines[0],
            "records 3\u20136: unverified: no copy passes its check; saved the byte vote "
            "of the copies; the nearest copies lie in one.wav from " +
                clockText(third.where.startSeconds) + " to " + clockText(sixth.where.endSeconds) +
                " (reading: reading)");
  EXPECT_EQ(lines[1].rfind("record 8: missing: never read; zero-filled; it should lie at 0:", 0),
            0u)
      << lines[1];
}

TEST(RecordMap, TimesInMinutesAndSeconds) {
  const struct {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {{0, 1, "0:00.0"},     {7.176, 1, "0:07.2"},     {59.96, 1, "1:00.0"},
               {65.25, 1, "1:05.3"}, {20.9334, 3, "0:20.933"}, {3599.9999, 3, "60:00.000"},
               {-0.2, 1, "0:00.0"},  {125, 0, "2:05"}};
  for (const auto& c : cases) EXPECT_EQ(clockText(c.seconds, c.decimals), c.text) << c.seconds;
}

TEST(Report, RecordsWithTheirSourcesAndTheSummary) {
  const Outcome outcome = sampleOutcome();
  Settings settings;
  settings.output = "GAME";
  const nlohmann::ordered_json report = reportJson(settings, outcome);
  EXPECT_EQ(report["tool"], "deduvidiro-rescue");
  EXPECT_EQ(report["inputs"].size(), 2u);
  ASSERT_EQ(report["files"].size(), 1u);
  const nlohmann::ordered_json& file = report["files"][0];
  EXPECT_EQ(file["status"], "incomplete");
  EXPECT_EQ(file["record_count"]["value"], 4);
  EXPECT_EQ(file["record_count"]["decided_by"], "agreed");
  EXPECT_EQ(file["record_count"]["votes"][0]["copies"], 4.0);  // two copies on each take
  ASSERT_EQ(file["positions"].size(), 2u);
  EXPECT_TRUE(file["positions"][0]["start_sample"].is_number_integer());

  const nlohmann::ordered_json& records = file["records"];
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["status"], "verified");
  EXPECT_EQ(records[0]["agreeing"], 2);
  EXPECT_EQ(records[0]["agreeing_copies"], 4);
  EXPECT_EQ(records[0]["passing_readings"], nlohmann::ordered_json::array({0, 1}));
  // Record 2: take 1 missed its first copy, so its framer called the second copy
  // "copy 1"; the report gives the copy's place on the tape.
  EXPECT_EQ(records[1]["take"], "one.wav");
  EXPECT_EQ(records[1]["copy"], 2);
  EXPECT_NEAR(records[1]["start_seconds"].get<double>(),
              (kCountEnd + kPitch - kLength + 3 * kPitch) / kRate, 1e-6);
  EXPECT_EQ(records[1]["check_read"], records[1]["check_computed"]);
  EXPECT_TRUE(records[1]["start_sample"].is_number_integer());
  EXPECT_EQ(records[2]["status"], "unverified");
  EXPECT_NE(records[2]["check_read"], records[2]["check_computed"]);
  EXPECT_EQ(records[3]["status"], "missing");
  EXPECT_TRUE(records[3]["reading"].is_null());
  EXPECT_TRUE(records[3]["check_read"].is_null());
  EXPECT_EQ(records[3]["take"], "one.wav");  // where it should lie
  EXPECT_EQ(report["summary"]["verified"], 2);
  EXPECT_EQ(report["summary"]["missing"], 1);
  EXPECT_EQ(report["exit_status"], 3);
}

}  // namespace
}  // namespace ddv::rescue
