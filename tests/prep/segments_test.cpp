/*
 * Checks that a take cut into segments at the long gaps, prepared on several jobs and joined again
 * gives what one job gives. The first tests take the steps singly with hand-made numbers: where
 * segmentsOf cuts, how segmentPlan shifts a stretch into its segment's time, and how
 * appendFindings shifts results back into the take's. The later ones run a synthesized side of
 * three files through the whole path, with the output of a single job as the reference. The last
 * goes below prepare and calls prepareSegments itself, to choose the buffer size.
 */
#include "prep/segments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "prep/analysis.h"
#include "prep/measure/conditions.h"
#include "prep/prepare_file.h"

namespace ddv::prep {
namespace {

// Start and end are seconds. The cell is the same for all, as these tests vary just the times and
// the ghost mark.
TapeStretch stretch(double start, double end, bool ghost = false) {
  TapeStretch s;
  s.start = start;
  s.end = end;
  s.ghost = ghost;
  s.cell = 32;
  return s;
}

// At 1000 frames a second, a time in seconds times 1000 is its frame, so the expected cuts can be
// read off the stretches.
Plan planOf(std::vector<TapeStretch> stretches) {
  Plan plan;
  plan.rate = 1000;
  plan.stretches = std::move(stretches);
  return plan;
}

TEST(Segments, AreCutInTheMiddleOfLongGapsBetweenTapeOnly) {
  struct Case {
    const char* what;
    std::vector<TapeStretch> stretches;
    std::vector<std::size_t> firsts;  // each segment's first frame, at 1 kHz
  };
  // A cut lies halfway between the end of one stretch and the start of the next: (40 + 44) / 2 =
  // 42 s gives frame 42000, and (60 + 70) / 2 = 65 s gives 65000. A gap of 1.5 s is left whole.
  // With the ghost at 43 to 44 s between files, the cut falls after it, at (44 + 48) / 2 = 46 s,
  // so the ghost stays with the file before it.
  const std::vector<Case> cases = {
      {"no tape found", {}, {0}},
      {"one file", {stretch(3, 40)}, {0}},
      {"files closer than the gap", {stretch(3, 40), stretch(41.5, 60)}, {0}},
      {"files 4 s apart", {stretch(3, 40), stretch(44, 60)}, {0, 42000}},
      {"three files", {stretch(3, 40), stretch(44, 60), stretch(70, 80)}, {0, 42000, 65000}},
      // A ghost is no place to cut, nor is a piece holding nothing but a ghost.
      {"a ghost before the tape", {stretch(1, 2, true), stretch(5, 40)}, {0}},
      {"a ghost after the tape", {stretch(3, 40), stretch(43, 44, true)}, {0}},
      {"a ghost between files",
       {stretch(3, 40), stretch(43, 44, true), stretch(48, 60)},
       {0, 46000}},
  };
  for (const Case& c : cases) {
    const std::vector<Segment> segments = segmentsOf(planOf(c.stretches), 90000);
    std::vector<std::size_t> firsts;
    // The frame at which the next segment must begin. It starts at 0 and ends at the take's
    // length, which together rule out gaps, overlaps and a lost tail.
    std::size_t next = 0;
    for (const Segment& s : segments) {
      firsts.push_back(s.first);
      EXPECT_EQ(s.first, next) << c.what;  // one after another, nothing left out
      next = s.first + s.frames;
    }
    EXPECT_EQ(next, 90000u) << c.what;
    EXPECT_EQ(firsts, c.firsts) << c.what;
  }
}

TEST(Segments, PlanHoldsItsOwnStretchesInItsOwnTime) {
  const Plan plan = planOf({stretch(3, 40), stretch(44, 60), stretch(70, 80)});
  // The segment runs from 42 s to 65 s. Of the three stretches the one at 44 to 60 s lies in it,
  // and less 42 s it becomes 2 to 18 s.
  const Plan second = segmentPlan(plan, {42000, 23000});
  ASSERT_EQ(second.stretches.size(), 1u);
  EXPECT_DOUBLE_EQ(second.stretches[0].start, 2);
  EXPECT_DOUBLE_EQ(second.stretches[0].end, 18);
}

TEST(Segments, FindingsJoinInTheTakesTime) {
  PrepFindings first, second;
  first.outputSamples = 1000;
  first.gate.stretches = 1;
  first.gate.firstSide = 1;
  first.gate.shortestStretch = 500;
  first.gate.rejectedBursts = 3;
  first.gate.rejectedBeforeTape = 2;
  first.gate.squaresHalfway = 4;
  first.gate.deviations = 1;
  first.gate.timeMap.points = {{0, 0}, {900, 1000}};
  first.gate.stretchSpans = {{100, 600}};
  first.lowestLevel = 0.2;
  first.highestLevel = 0.5;
  second = first;
  // What differs from the first findings is what tells the joining rules apart: the side is kept
  // from the first, the shortest stretch and lowest level take the minimum, and the squares add
  // up.
  second.gate.firstSide = -1;
  second.gate.shortestStretch = 300;
  second.gate.squaresHalfway = 12;
  second.lowestLevel = 0.1;
  PrepFindings whole;
  appendFindings(whole, first, 0);
  // The 900 is where the second segment begins in input time. Its output offset is not passed in
  // but follows from the 1000 samples already joined.
  appendFindings(whole, second, 900);
  EXPECT_EQ(whole.outputSamples, 2000u);
  EXPECT_EQ(whole.gate.stretches, 2u);
  EXPECT_EQ(whole.gate.firstSide, 1);  // the take's first tape
  EXPECT_EQ(whole.gate.shortestStretch, 300);
  EXPECT_EQ(whole.gate.rejectedBursts, 6u);
  EXPECT_EQ(whole.gate.rejectedBeforeTape, 2u);  // the second's lie after the first tape
  // The sums are joined before the root is taken: squares 4 + 12 over deviations 1 + 1 give the
  // root of 8. Averaging two finished spreads would give another number.
  EXPECT_DOUBLE_EQ(whole.gate.spreadHalfway(), std::sqrt(16.0 / 2));
  // Input times move by 900 and output samples by 1000, so the second map's start repeats the
  // first one's end. Both points stay in the list.
  const std::vector<std::pair<double, double>> map = {
      {0, 0}, {900, 1000}, {900, 1000}, {1800, 2000}};
  EXPECT_EQ(whole.gate.timeMap.points, map);
  const std::vector<std::pair<double, double>> spans = {{100, 600}, {1000, 1500}};
  EXPECT_EQ(whole.gate.stretchSpans, spans);
  EXPECT_DOUBLE_EQ(whole.lowestLevel, 0.1);
  EXPECT_DOUBLE_EQ(whole.highestLevel, 0.5);
}

// The output sample of input time `seconds`, from the time map's points.
double outputAt(const TimeMap& map, double seconds) {
  // The map's input times count at the output rate, whatever the recording's own rate.
  const double t = seconds * kOutputRate;
  for (std::size_t k = 1; k < map.points.size(); ++k) {
    const auto& [a, u] = map.points[k - 1];
    const auto& [b, v] = map.points[k];
    // Linear between two points: with {0, 0} and {900, 1000}, t = 450 gives 500. The b > a test
    // steps over the doubled point at a segment's join, which would divide by zero.
    if (t <= b && b > a) return u + (t - a) / (b - a) * (v - u);
  }
  // Past the last point the last output sample holds, and without points input and output times
  // are the same.
  return map.points.empty() ? t : map.points.back().second;
}

// A side of three files with 4 s of hiss between them, 48 kHz stereo, in memory.
struct ThreeFiles {
  // The side map is kept beside the sound because it says where each file was really laid down,
  // which the tests compare with what was found. Both channels carry the same wave, scaled from
  // the synthesizer's range by 1/128.
  ThreeFiles() {
    synth::Side side;
    for (unsigned k = 0; k < 3; ++k) side.files.push_back({"", randomTape(6, 40 + k), {}});
    side.gaps = {4};
    side.gapKind = synth::GapKind::Hiss;
    synth::Channel channel;
    channel.sampleRate = 48000;
    channel.noise = synth::Noise::Hiss;
    channel.snrDb = 30;
    channel.silenceBefore = 1;
    channel.silenceAfter = 1;
    std::vector<float> wave;
    map = synth::recordSide(side, channel, [&wave](std::span<const float> piece) {
      wave.insert(wave.end(), piece.begin(), piece.end());
    });
    for (float& v : wave) v /= 128;
    rec = Recording{"test", 48000, {wave, wave}};
  }
  synth::SideMap map;
  Recording rec;
};

TEST(Segments, ASideComesOutTheSameOnAnyJobsWithItsFilesWhereTheyLie) {
  const ThreeFiles side;
  Progress progress;
  Settings one;
  one.jobs = 1;
  Report first;
  const std::vector<std::uint8_t> alone = prepare(side.rec, one, first, progress);
  for (const std::size_t jobs : {2u, 3u, 8u}) {
    Settings many;
    many.jobs = jobs;
    Report report;
    // Compared exactly, floating-point times included: the number of jobs may change the speed but
    // not a single bit of the result.
    EXPECT_EQ(prepare(side.rec, many, report, progress), alone) << jobs << " jobs";
    EXPECT_EQ(report.timeMap.points, first.timeMap.points) << jobs << " jobs";
    EXPECT_EQ(report.tapeSeconds, first.tapeSeconds) << jobs << " jobs";
    EXPECT_EQ(report.edges, first.edges) << jobs << " jobs";
  }
  EXPECT_EQ(alone.size(), first.outputSamples);
  // Each file is a stretch of its own, found in the take's own seconds; the time map puts
  // its start where the rebuilt wave, silent in the hiss before it, begins to swing.
  ASSERT_EQ(first.tapeSeconds.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const double leader = side.map.files[k].leaderSample / side.map.sampleRate;
    const double end = side.map.files[k].endSample / side.map.sampleRate;
    EXPECT_NEAR(first.tapeSeconds[k].first, leader, 0.05) << "file " << k + 1;
    EXPECT_NEAR(first.tapeSeconds[k].second, end, 0.05) << "file " << k + 1;
    // The window from 22050 to 4410 samples before the start must hold nothing but 128, the middle
    // of unsigned 8-bit sound, and the 4410 samples after it must leave that value. The last 4410
    // before the start are not judged, which allows for small errors in timing. A start below
    // 22050 would put the iterator before the buffer.
    const auto start = static_cast<std::size_t>(outputAt(first.timeMap, leader));
    const std::size_t quiet = std::count(alone.begin() + static_cast<long>(start - 22050),
                                         alone.begin() + static_cast<long>(start - 4410), 128);
    EXPECT_EQ(quiet, 22050u - 4410u) << "file " << k + 1;
    EXPECT_TRUE(std::any_of(alone.begin() + static_cast<long>(start),
                            alone.begin() + static_cast<long>(start + 4410),
                            [](std::uint8_t v) { return v != 128; }))
        << "file " << k + 1;
  }
}

// The side's frames from some frame on, interleaved.
class SideReader : public FrameReader {
 public:
  // Keeps a reference, so the recording must outlive the reader. The position must not exceed the
  // recording's length, or the unsigned subtraction in read would wrap.
  SideReader(const Recording& rec, std::size_t at) : rec_(rec), at_(at) {}
  std::size_t read(std::vector<float>& block, std::size_t count) override {
    // At the end the count becomes 0, which is how callers learn that the frames have run out.
    count = std::min(count, rec_.frames() - at_);
    block.clear();
    for (std::size_t f = at_; f < at_ + count; ++f) {
      for (const std::vector<float>& channel : rec_.channels) block.push_back(channel[f]);
    }
    at_ += count;
    return count;
  }

 private:
  const Recording& rec_;
  std::size_t at_;
};

// Segments whose samples outgrow a small buffer go on through a scratch file, or, where
// none can be made, wait for the segments before them: the same samples either way.
TEST(Segments, ThatOutgrowTheirBufferSpillOrWaitAndComeOutTheSame) {
  const ThreeFiles side;
  Settings settings;
  settings.jobs = 1;
  Analyser analyser(side.rec.rate, side.rec.channels.size(), settings.bitRate);
  SideReader all(side.rec, 0);
  std::vector<float> block;
  while (const std::size_t got = all.read(block, 1 << 14)) analyser.push(block.data(), got);
  Plan plan = planFor(settings, analyser.result());
  // Set by hand, so the test does not hang on which mode the plan would have picked. The three
  // segments asserted next are what gives later ones something to wait for.
  plan.mode = Mode::kRebuild;
  ASSERT_EQ(segmentsOf(plan, side.rec.frames()).size(), 3u);
  const auto prepared = [&](std::size_t jobs, std::size_t buffer) {
    Settings s = settings;
    s.jobs = jobs;
    std::vector<std::uint8_t> out;
    SideReader inTurn(side.rec, 0);
    // Each segment can open a reader of its own at its first frame, while inTurn serves reading
    // from the start. It is made anew on each call, since reading moves it on.
    prepareSegments(
        s, plan, side.rec.frames(),
        [&](std::size_t first) { return std::make_unique<SideReader>(side.rec, first); },
        [&]() -> FrameReader& { return inTurn; },
        [&](const std::uint8_t* samples, std::size_t count) {
          out.insert(out.end(), samples, samples + count);
        },
        [](double) {}, buffer);
    return out;
  };
  const std::vector<std::uint8_t> alone = prepared(1, kSegmentBuffer);
  // The path is worked out before TMPDIR changes, as temp_directory_path looks at that variable
  // itself. The process id keeps test runs side by side from sharing a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ddv-spill-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("TMPDIR", folder.c_str(), 1);
  // The 4096-byte buffer is far smaller than a segment's output. With TMPDIR at a real folder the
  // rest can go to a scratch file; with it at a missing one that file cannot be made.
  EXPECT_EQ(prepared(3, 4096), alone) << "spilled";
  ::setenv("TMPDIR", (folder / "missing").c_str(), 1);
  EXPECT_EQ(prepared(3, 4096), alone) << "waited";
  ::unsetenv("TMPDIR");
  // Has to come before the removal: it shows that no scratch file was left behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ddv::prep
