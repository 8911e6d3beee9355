#include "demod/front_end.h"

#include <gtest/gtest.h>

#include "driver/conversion_runner.h"
#include "support/headless_run.h"

namespace ddv {
namespace {

using test::Headless;
using test::TempFolder;

// Runs the per-sample step over `samples` as the scan does, from the scan's start values.
class FrontEnd : public ::testing::Test {
 protected:
  void feed(const std::vector<std::uint8_t>& samples) {
    test::writeBytes("rec.wav", test::wavBytes(samples));
    run.io.input.open("rec.wav");
    State& s = *run.state;
    startValues(s);
    beginScan(s, run.host);
    for (s.I = 45; s.I <= 44 + static_cast<std::int64_t>(samples.size()); ++s.I) {
      SMPSTEP(s, run.host);
      if (s.ICOUNTER == 1 && s.F1 == 1 && decidedAt == 0) decidedAt = s.I - 44;
    }
  }
  TempFolder folder;
  Headless run;
  std::int64_t decidedAt = 0;  // sample number of the first decided bit
};

TEST_F(FrontEnd, SignalLatchNeedsASampleBeyond96To160) {
  const std::pair<std::uint8_t, float> cases[] = {{160, 0}, {96, 0}, {161, 1}, {95, 1}, {128, 0}};
  for (const auto& [sample, latch] : cases) {
    TempFolder inner;
    Headless fresh;
    test::writeBytes("r.wav", test::wavBytes({128, sample, 128}));
    fresh.io.input.open("r.wav");
    State& s = *fresh.state;
    startValues(s);
    beginScan(s, fresh.host);
    for (s.I = 45; s.I <= 47; ++s.I) SMPSTEP(s, fresh.host);
    EXPECT_EQ(s.F1, latch) << int(sample);
    EXPECT_EQ(s.ICOUNTER, latch == 1 ? 3 : 1) << int(sample);  // the latching sample is position 1
  }
}

TEST_F(FrontEnd, WithoutAPeakTheWindowIsMatchedAfter36Samples) {
  feed(std::vector<std::uint8_t>(40, 200));
  EXPECT_EQ(decidedAt, 36);
  // All-zero templates score alike: a tie in known phase is a 0 bit, with N = 32.
  EXPECT_EQ(run.state->BITTAL, 32);
  EXPECT_EQ(run.state->NXTBIT, 2);
  EXPECT_EQ(run.row(4).substr(0, 16), "Bit: 0  Phase: 1");
}

TEST_F(FrontEnd, SwingShrinkingAtPosition24MatchesAfter29Samples) {
  std::vector<std::uint8_t> samples(23, 200);
  samples.push_back(198);  // position 24: the swing shrinks by 2 while MAXDIFF is 0
  samples.insert(samples.end(), 20, 198);
  feed(samples);
  EXPECT_EQ(decidedAt, 29);
  EXPECT_EQ(run.state->BITTAL, 30);  // N = ICOUNTER = 30 for a window of 29 samples
}

TEST_F(FrontEnd, ShrinkingByOneAtPosition24DoesNotArm) {
  std::vector<std::uint8_t> samples(23, 200);
  samples.insert(samples.end(), 20, 199);
  feed(samples);
  EXPECT_EQ(decidedAt, 36);
}

TEST_F(FrontEnd, PeakSearchArmsAsTheSwingPeakPasses) {
  // The swing climbs by 4 a sample from position 24, peaks, then falls by 3 a sample:
  // below the peak by more than 1, the growth tracker follows the growth and the
  // countdown arms when the swing shrinks by 3 or more.
  std::vector<std::uint8_t> samples(23, 170);
  for (int v = 174; v <= 190; v += 4) samples.push_back(static_cast<std::uint8_t>(v));  // 24..28
  samples.push_back(189);  // 29: growth -1 (armed? -1 < 4/2-1 = 1: yes)
  samples.insert(samples.end(), 20, 189);
  feed(samples);
  EXPECT_EQ(decidedAt, 29 + 5);
}

TEST_F(FrontEnd, QuietRecordingNeverOpensAWindow) {
  feed(std::vector<std::uint8_t>(500, 150));
  EXPECT_EQ(run.state->F1, 0);
  EXPECT_EQ(run.state->ICOUNTER, 1);
  EXPECT_EQ(run.state->BITZ[1], 0);
  EXPECT_EQ(decidedAt, 0);
}

}  // namespace
}  // namespace ddv
