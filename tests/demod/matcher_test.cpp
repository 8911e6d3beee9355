#include "demod/matcher.h"

#include <gtest/gtest.h>

#include "support/headless_run.h"

namespace ddv {
namespace {

// A window of 32 samples (ICOUNTER 33) against templates set up per case.
struct Matcher : ::testing::Test {
  Matcher() {
    State& s = *run.state;
    s.ICOUNTER = 33;
    s.MAXTALLY = 4000;  // past the volume measurement
    s.BITLEN = 33;
    s.THRES = 3;
    s.NXTBIT = 1;
    s.FIADBYT = 1;
  }
  void fillWindow(std::uint8_t value) {
    for (std::size_t k = 1; k <= 36; ++k) run.state->BITZ[k] = value;
  }
  // Which bit the last match decided: '0', '1', or '-' for none.
  char decided() {
    if (run.state->ICOUNTER != 1) return '-';
    return run.row(4)[5];
  }
  test::Headless run;
};

TEST_F(Matcher, PhaseChoiceFollowsTheSignalAcrossTheBoundary) {
  struct PhaseCase {
    float lastBit;
    std::uint8_t third, fifth;
    float chkbth;
    float pol;
  };
  const PhaseCase cases[] = {
      {100, 150, 150, 0, 1},    // rises: positive
      {200, 150, 150, 0, -1},   // falls: negative
      {150, 90, 151, 0, 0},     // fifth within 1 of the reference: undetermined
      {150, 90, 149, 0, 0},     // and 1 below it
      {150, 150, 10, 0, 0},     // third equal to the reference: undetermined
      {100, 150, 150, 201, 0},  // after 201 undetermined windows: always undetermined
      {100, 150, 150, 200, 1},  // after 200: still decided
  };
  for (const PhaseCase& c : cases) {
    fillWindow(128);
    State& s = *run.state;
    s.ICOUNTER = 33;
    s.LASTBIT = c.lastBit;
    s.BITZ[3] = c.third;
    s.BITZ[5] = c.fifth;
    s.CHKBTH = c.chkbth;
    COMPARE(s, run.host);
    EXPECT_EQ(s.POL, c.pol) << c.lastBit << " " << int(c.third) << " " << int(c.fifth);
    EXPECT_EQ(s.CHKBTH, c.pol == 0 ? c.chkbth + 1 : 0);
    EXPECT_EQ(s.LASTBIT, s.BITZ[30]);  // the reference for the next window
  }
}

TEST_F(Matcher, KnownPhaseTieIsAZeroAndTheNearerTemplateWins) {
  State& s = *run.state;
  fillWindow(200);
  s.LASTBIT = 100;  // positive phase
  COMPARE(s, run.host);
  EXPECT_EQ(decided(), '0');  // all templates 0: P0 = P1
  EXPECT_EQ(s.P0, 32 * 200);
  EXPECT_EQ(s.P1, 32 * 200);

  s.B1P.fill(200);
  s.ICOUNTER = 33;
  s.LASTBIT = 100;
  COMPARE(s, run.host);
  EXPECT_EQ(decided(), '1');
  EXPECT_EQ(s.P1, 0);
  EXPECT_EQ(s.N1, 0);  // negative scores are reset and not computed
}

TEST_F(Matcher, UndeterminedPhaseDecidesByTheBestOfAllFourOrNotAtAll) {
  struct BothCase {
    std::uint8_t b0p, b1p, b0n, b1n;  // template levels; the window is all 100
    char bit;
  };
  const BothCase cases[] = {
      {110, 101, 120, 130, '1'},  // P1 best
      {101, 110, 120, 130, '0'},  // P0 best
      {120, 130, 110, 101, '1'},  // N1 best
      {130, 120, 101, 110, '0'},  // N0 best
      {120, 101, 101, 130, '-'},  // P1 = N0 below the others: no bit
      {101, 120, 130, 101, '-'},  // P0 = N1
  };
  for (const BothCase& c : cases) {
    State& s = *run.state;
    fillWindow(100);
    s.B0P.fill(c.b0p);
    s.B1P.fill(c.b1p);
    s.B0N.fill(c.b0n);
    s.B1N.fill(c.b1n);
    s.ICOUNTER = 36;
    s.LASTBIT = 100;  // fifth sample equals the reference
    run.io.console.locate(4, 1);
    run.io.console.print("Bit: ?");
    COMPARE(s, run.host);
    EXPECT_EQ(decided(), c.bit) << int(c.b0p) << " " << int(c.b1p) << " " << int(c.b0n) << " "
                                << int(c.b1n);
    if (c.bit == '-') {
      EXPECT_EQ(s.ICOUNTER, 32);  // the window stays open, cut back
    }
  }
}

TEST_F(Matcher, ShortWindowScoresOnePositionPastItsSamples) {
  State& s = *run.state;
  fillWindow(0);
  for (std::size_t k = 1; k <= 29; ++k) s.BITZ[k] = 150;
  s.BITZ[30] = 77;  // left by an earlier, longer window
  s.ICOUNTER = 30;
  s.LASTBIT = 100;
  COMPARE(s, run.host);
  EXPECT_EQ(s.P0, 29 * 150 + 77);
  EXPECT_EQ(s.LASTBIT, 150);  // position 28, the second-to-last sample
}

TEST_F(Matcher, ResetsTheTrackersAndShowsThePhrase) {
  State& s = *run.state;
  fillWindow(150);
  s.LASTBIT = 100;
  s.CNTDWN = 1;
  s.MAXDIFF = 9;
  s.MAXBIT = 40;
  COMPARE(s, run.host);
  EXPECT_EQ(s.CNTDWN, 0);
  EXPECT_EQ(s.MAXDIFF, 0);
  EXPECT_EQ(s.MAXBIT, 0);
  EXPECT_EQ(s.STAT, "Locating Data mark   ");
  EXPECT_EQ(run.row(5), "        Locating Data mark");
}

TEST_F(Matcher, VolumeIsMeasuredOverWindows501To1500) {
  State& s = *run.state;
  s.MAXTALLY = 0;
  s.B0P.fill(228);  // swing 100
  for (int w = 1; w <= 1500; ++w) {
    fillWindow(150);
    s.ICOUNTER = 33;
    s.LASTBIT = 100;
    s.MAXBIT = w <= 500 ? 10 : 81;  // only the later thousand count
    COMPARE(s, run.host);
  }
  EXPECT_EQ(s.MAXTALLY, 4000);
  EXPECT_FLOAT_EQ(s.MAXAABS, 0.9f);
  EXPECT_EQ(run.row(3), "Average Volume: 90 %");
  EXPECT_EQ(s.B0P[1], 218);  // 128 + 100 x 0.9
  EXPECT_EQ(s.B0P[33], 228);
}

}  // namespace
}  // namespace ddv
