/*
 * Drives the bit routines directly, without samples or templates, and looks at the state and
 * screen rows they leave. A feeder prepares a scan and hands over one decided bit at a time, each
 * with a chosen length in samples. The tests follow the data mark, the bit length worked out from
 * the zeros before it, and the line shown for each bit.
 */
#include "demod/bits.h"

#include <gtest/gtest.h>

#include "driver/conversion_runner.h"
#include "support/headless_run.h"

namespace ddv {
namespace {

// Kept apart from the gtest fixture so that a test can also make fresh feeders of its own, one per
// case.
struct BitFeeder {
  BitFeeder() {
    State& s = *run.state;
    prepareScan(s);
    s.I = 812;
  }
  void bits(const std::string& pattern, float n = 30) {
    for (char b : pattern) {
      // Set anew for every bit, since the bit routines put ICOUNTER back to 1.
      run.state->ICOUNTER = n;
      if (b == '1') {
        BITISON(*run.state, run.host);
      } else {
        BITISOFF(*run.state, run.host);
      }
    }
  }
  test::Headless run;
};

struct Bits : ::testing::Test, BitFeeder {};

TEST_F(Bits, DataMarkIsTheFirstRunOfEightOnes) {
  State& s = *run.state;
  bits("1111111");
  EXPECT_EQ(s.BITX, "1111111");
  bits("0");
  EXPECT_EQ(s.BITX, "");
  // The zero above emptied BITX, so these seven ones start a new run and the mark needs an eighth.
  bits("1111111");
  EXPECT_EQ(s.F3, 0);
  bits("1");
  EXPECT_EQ(s.F3, 1);
  EXPECT_EQ(s.STAT, "Reading Record      ");
  EXPECT_EQ(s.FIAD[1], 255);
  EXPECT_EQ(s.FIADBYT, 2);
  EXPECT_EQ(s.BITX, "");
  bits("00001010");  // gathered after the mark: one byte
  EXPECT_EQ(s.FIAD[2], 10);
  EXPECT_EQ(run.row(3), std::string(25, ' ') + "Byte 2 0A");
}

TEST_F(Bits, CalibrationFromTheZerosBeforeTheFirstDataMark) {
  State& s = *run.state;
  bits("000", 30);
  EXPECT_EQ(s.BITTAL, 90);
  EXPECT_EQ(s.NXTBIT, 4);
  bits("11111111");
  // The divisor is NXTBIT, one more than the number of zeros: 90 / 4 = 22.5.
  EXPECT_EQ(s.BITLEN, 22);  // 22.5 goes to the even neighbour
  EXPECT_EQ(s.F2, 1);
  // Later data marks change nothing.
  s.F3 = 0;
  // Clearing F3 lets a second mark be found, yet this zero's 31 is not added to the total of 90.
  bits("0", 31);
  bits("11111111");
  EXPECT_EQ(s.BITLEN, 22);
  EXPECT_EQ(s.BITTAL, 90);
}

TEST_F(Bits, CalibrationRoundsHalvesToEven) {
  const std::pair<std::vector<float>, float> cases[] = {
      {{30, 31, 32}, 23},  // 93 / 4 = 23.25
      {{29, 30, 30}, 22},  // 89 / 4 = 22.25
      {{32, 31, 32}, 24},  // 95 / 4 = 23.75
      {{31}, 16},          // 31 / 2 = 15.5 -> 16
      {{29}, 14},          // 29 / 2 = 14.5 -> 14
  };
  for (const auto& [ns, bitlen] : cases) {
    // Only the first mark calibrates, so each case needs an untouched state.
    BitFeeder fresh;
    for (float n : ns) fresh.bits("0", n);
    fresh.bits("11111111");
    EXPECT_EQ(fresh.run.state->BITLEN, bitlen);
  }
}

TEST_F(Bits, DataMarkBeforeAnyZeroSetsBitLengthZero) {
  bits("11111111");
  EXPECT_EQ(run.state->BITLEN, 0);
}

TEST_F(Bits, BitLinesOverwriteInPlace) {
  State& s = *run.state;
  s.POL = -1;
  s.CHKBTH = 3;
  bits("0");
  // The sign takes the place of the blank in "Phase: 1", so both polarities fill the same width.
  EXPECT_EQ(run.row(4), "Bit: 0  Phase:-1  WAV Pos: 812  Unknown Phase: 3");
  s.POL = 1;
  bits("1");
  // The shorter 1-bit line leaves the end of the 0-bit line standing.
  EXPECT_EQ(run.row(4), "Bit: 1  Phase: 1  WAV Pos: 812  Unknown Phase: 3");
  EXPECT_EQ(s.ICOUNTER, 1);
}

}  // namespace
}  // namespace ddv
