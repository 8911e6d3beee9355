/*
 * Checks the text the recorder shows during a take, without a sound card or terminal. A filled-in
 * set of facts goes to the screen or progress-line formatter, and the tests search the returned
 * text for the expected wording. Each variation changes a few facts from a common healthy state,
 * so the changed fields account for the changed text.
 */
#include "capture/live_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ddv::capture {
namespace {

// Matches a substring of any line, so an expected text may leave out the rest of its line, and a
// negative check covers the whole screen.
bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

ScreenFacts facts() {
  ScreenFacts f;
  f.take = "take1.flac";
  f.status.seconds = 83.45;
  // The left channel has a signal and the right one is silent, so one screen shows both an
  // ordinary figure and -inf.
  f.status.levels = {{-6.2, -12.34}, {kSilentDb, kSilentDb}};
  f.status.recentPeakDb = -6.2;
  f.status.signalNow = true;
  f.status.signalHeard = true;
  f.status.stopAfterSilence = 5;
  return f;
}

TEST(LiveScreen, ShowsTimeMetersClippingAndSignal) {
  ScreenFacts f = facts();
  auto lines = screenLines(f);
  EXPECT_TRUE(hasLine(lines, "Recording take1.flac  1:23.4")) << lines[0];
  EXPECT_TRUE(
      hasLine(lines, "Left   peak   -6.2 dBFS  RMS  -12.3 dBFS  |###########################   |"));
  EXPECT_TRUE(
      hasLine(lines, "Right  peak   -inf dBFS  RMS   -inf dBFS  |                              |"));
  EXPECT_TRUE(hasLine(lines, "Clipped samples: 0"));
  EXPECT_TRUE(hasLine(lines, "Tape signal: yes, the cell rhythm is heard"));
  EXPECT_FALSE(hasLine(lines, "File"));  // no live decoding, no map

  // The warnings and the states of the signal, as a table.
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(TakeStatus&);
    const char* shown;
  };
  const Case cases[] = {
      {[](TakeStatus& s) {
         // Both fields matter: the next case has the same count of 12 without current clipping,
         // and expects the count rather than the warning.
         s.clippingNow = true;
         s.clipped = 12;
       },
       "CLIPPING: turn the level down"},
      {[](TakeStatus& s) { s.clipped = 12; }, "Clipped samples: 12"},
      {[](TakeStatus& s) { s.recentPeakDb = -30; }, "Level low: turn it up"},
      {[](TakeStatus& s) {
         s.signalNow = false;
         s.signalHeard = false;
       },
       "Tape signal: not yet (press play"},
      {[](TakeStatus& s) {
         // Signal was heard earlier in this case, so the screen counts the silence (2.34 s shown
         // as 2.3) against the 5 s limit instead of asking for play.
         s.signalNow = false;
         s.secondsWithoutSignal = 2.34;
       },
       "Tape signal: none for 2.3 s (the take stops after 5 s)"},
  };
  for (const Case& c : cases) {
    ScreenFacts changed = facts();
    c.change(changed.status);
    EXPECT_TRUE(hasLine(screenLines(changed), c.shown)) << c.shown;
  }
  ScreenFacts silent = facts();
  silent.status.recentPeakDb = kSilentDb;  // nothing plays: no warning yet
  EXPECT_FALSE(hasLine(screenLines(silent), "Level low"));
}

TEST(LiveScreen, ShowsTheRecordMapAndSaysWhenTheLastRecordIsRead) {
  ScreenFacts f = facts();
  // An empty list means that decoding runs but has found no file; an unset one, as in the test
  // above, leaves the file lines out.
  f.records = FilesRead{};
  EXPECT_TRUE(hasLine(screenLines(f), "Files: waiting for the first tape file"));
  RecordMap first;
  first.countKnown = true;
  first.count = 2;
  first.reads = {RecordRead::FirstCopy, RecordRead::FirstCopy};
  first.finished = true;
  RecordMap second;
  second.countKnown = true;
  second.count = 5;
  // A record bad in both copies still counts as read: three verdicts and two records to come give
  // "3 of 5" and the map +2X.. below.
  second.reads = {RecordRead::FirstCopy, RecordRead::SecondCopy, RecordRead::BothFailed,
                  RecordRead::NotYet, RecordRead::NotYet};
  f.records = FilesRead{first, second};
  auto lines = screenLines(f);
  EXPECT_TRUE(hasLine(lines, "File 1: 2 of 2 records read; complete"));
  EXPECT_TRUE(
      hasLine(lines, "File 2: 3 of 5 records read, 1 from the second copy, 1 bad in both copies"));
  EXPECT_TRUE(hasLine(lines, "  +2X.."));  // the map of the file being read
  EXPECT_FALSE(hasLine(lines, "File 2 is complete"));
  // Two records still have no verdict here, so "complete" follows from this flag and not from the
  // tally.
  f.records->back().finished = true;
  lines = screenLines(f);
  EXPECT_TRUE(hasLine(lines, "File 2 is complete. A side goes on: more files may follow."));
  // A file is complete; the side is not: nothing tells the user to stop the tape.
  for (const std::string& line : lines) EXPECT_EQ(line.find("Stop"), std::string::npos) << line;
  // The progress line reports the latest file and leaves out the first.
  EXPECT_EQ(progressLine(f),
            "1:23.4 recorded; peak -6.2 / -inf dBFS; clipped 0; tape signal; File 2: 3 of 5 "
            "records read, 1 from the second copy, 1 bad in both copies; complete");
}

// Tenths are cut, not rounded: 9.99 shows as 0:09.9. Minutes run on past an hour, so 3600 s is
// 60:00.0.
TEST(LiveScreen, ClockShowsMinutesSecondsAndTenths) {
  EXPECT_EQ(clockText(0), "0:00.0");
  EXPECT_EQ(clockText(9.99), "0:09.9");
  EXPECT_EQ(clockText(65.3), "1:05.3");
  EXPECT_EQ(clockText(3600), "60:00.0");
}

}  // namespace
}  // namespace ddv::capture
