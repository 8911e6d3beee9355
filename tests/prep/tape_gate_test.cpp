#include "prep/tape_gate.h"

#include <gtest/gtest.h>

#include <random>

#include "prep/cell_rhythm.h"

namespace ddv::prep {
namespace {

// The edge times of biphase cells of `cell` samples from `start`: the bits of `bits`,
// over and over, `cells` cells in all.
std::vector<double> biphase(double start, double cell, int cells, const char* bits = "0110100111") {
  std::vector<double> edges;
  const std::string pattern(bits);
  for (int k = 0; k < cells; ++k) {
    const double t = start + k * cell;
    edges.push_back(t);
    if (pattern[static_cast<std::size_t>(k) % pattern.size()] == '1') edges.push_back(t + cell / 2);
  }
  return edges;
}

double rhythmOf(const std::vector<double>& edges, double nominal, double* cell = nullptr) {
  CellRhythm rhythm(nominal);
  double length = 0;
  for (double t : edges) length += rhythm.edge(t).rhythmLength;
  if (cell != nullptr) *cell = rhythm.cell();
  return length;
}

TEST(CellRhythm, FindsTheRhythmOfATapeAtAnySpeedButNotOfNoise) {
  struct Case {
    double cell;
  };
  for (const Case c : {Case{32}, Case{36.5}, Case{26}}) {  // at speed, 12 % slow, 19 % fast
    const std::vector<double> edges = biphase(10, c.cell, 400);
    double tracked = 0;
    const double length = rhythmOf(edges, 32, &tracked);
    EXPECT_GT(length, 0.95 * (edges.back() - edges.front())) << c.cell;
    EXPECT_NEAR(tracked, c.cell, 0.3) << c.cell;
  }
  // Edges of noise through the tape band: gaps of every length about the cell's.
  std::mt19937 random(4);
  std::exponential_distribution<double> gap(1.0 / 18);
  std::vector<double> noise = {0};
  while (noise.back() < 32 * 400) noise.push_back(noise.back() + 3 + gap(random));
  EXPECT_LT(rhythmOf(noise, 32), 0.15 * noise.back());
}

// Noise before a tape leaves the tracked length where it was: a tape 19 % slow after a
// minute of bursts that keep a rhythm 15 % fast for 29 cells (and would have drawn the
// length to theirs) is in rhythm from its start. After a long gap the length returns
// to the nominal: a tape 19 % slow after one 19 % fast (out of each other's reach) is
// followed too.
TEST(CellRhythm, NoiseAndLongGapsLeaveNoLengthBehind) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> gap(26, 28);
  std::vector<double> edges = {0};
  for (int n = 1; edges.back() < 44100 * 60; ++n)
    edges.push_back(edges.back() + (n % 30 == 0 ? 80 : gap(random)));
  const std::vector<double> slow = biphase(edges.back() + 100, 38, 2000);
  CellRhythm rhythm(32);
  for (double t : edges) rhythm.edge(t);
  EXPECT_NEAR(rhythm.cell(), 32, 1);  // the bursts' runs were too short to keep
  double length = 0;
  for (double t : slow) length += rhythm.edge(t).rhythmLength;
  EXPECT_GT(length, 0.95 * (slow.back() - slow.front()));
  EXPECT_NEAR(rhythm.cell(), 38, 0.3);

  CellRhythm again(32);
  const std::vector<double> fast = biphase(0, 26, 2000);
  for (double t : fast) again.edge(t);
  EXPECT_NEAR(again.cell(), 26, 0.3);
  again.pause();
  const std::vector<double> after = biphase(fast.back() + 3 * 44100, 38, 2000);
  length = 0;
  for (double t : after) length += again.edge(t).rhythmLength;
  EXPECT_GT(length, 0.9 * (after.back() - after.front()));
  EXPECT_NEAR(again.cell(), 38, 0.3);
}

// Runs the gate over edges (alternating sides, starting from silence), in blocks.
struct Gated {
  std::vector<OutputChange> changes;
  TapeGateFindings found;
};
Gated gate(const std::vector<double>& edges, bool fixSpeed,
           std::vector<TapeStretch> stretches = {}) {
  TapeGateSettings settings;
  settings.fixSpeed = fixSpeed;
  settings.stretches = std::move(stretches);
  TapeGate g(settings);
  Gated out;
  std::vector<Transition> block;
  int side = 0;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    const bool gapAfter = k + 1 < edges.size() && edges[k + 1] - edges[k] > 1000;
    const int to = side == 0 ? 1 : -side;
    block.push_back({edges[k], edges[k], side, to});
    side = to;
    if (gapAfter) {  // silence: the edge finder closes the gate
      block.push_back({edges[k] + 40, edges[k] + 40, side, 0});
      side = 0;
    }
    if (block.size() >= 16) {
      g.push(block, block.back().time, out.changes);
      block.clear();
    }
  }
  block.push_back({edges.back() + 40, edges.back() + 40, side, 0});
  g.push(block, block.back().time, out.changes);
  g.finish(out.changes);
  out.found = g.findings();
  return out;
}

TEST(TapeGate, SilencesClicksAndHumBeforeTheTapeAndLetsTheTapeThrough) {
  std::vector<double> edges = {1000, 1003, 1011, 1020};           // a click
  for (double t = 3000; t < 12000; t += 441) edges.push_back(t);  // hum pulses, 10 ms apart
  const std::vector<double> tape = biphase(20000, 32, 2000);
  edges.insert(edges.end(), tape.begin(), tape.end());
  const Gated g = gate(edges, false);
  ASSERT_FALSE(g.changes.empty());
  EXPECT_DOUBLE_EQ(g.changes.front().time, tape.front());  // nothing before the tape
  EXPECT_EQ(g.changes.front().to, 1);
  EXPECT_EQ(g.changes.size(), tape.size() + 1);  // every edge of the tape, then silence
  EXPECT_EQ(g.found.stretches, 1u);
  EXPECT_EQ(g.found.rejectedBeforeTape, 2u);
  EXPECT_EQ(g.found.firstSide, 1);
  EXPECT_LT(g.found.spreadHalfway(), 0.01);
}

// Each stretch the first pass found starts at its own cell length: a file 19 % slow a
// second after one 19 % fast is let through whole (left to itself, the rhythm finds it
// only once it has forgotten the fast one's length); a ghost, and what lies far from every
// stretch, is silenced.
TEST(TapeGate, StartsEachStretchAfreshAndSilencesGhosts) {
  std::vector<double> edges = biphase(1000, 26, 3000);
  const double second = edges.back() + 44100;
  const std::vector<double> slow = biphase(second, 38, 3000);
  edges.insert(edges.end(), slow.begin(), slow.end());
  TapeStretch fast{1000 / 44100.0, (second - 44100) / 44100, 0.5, 26};
  TapeStretch later{second / 44100, slow.back() / 44100, 0.5, 38};
  const Gated alone = gate(edges, false);
  EXPECT_LT(alone.changes.size(), edges.size() - 1000);  // out of the fast one's reach
  const Gated g = gate(edges, false, {fast, later});
  EXPECT_EQ(g.found.stretches, 2u);
  EXPECT_EQ(g.changes.size(), edges.size() + 2);  // every edge, and silence after each file
  EXPECT_NEAR(g.found.lastCell, 38, 0.3);

  // Edges far from every stretch the first pass found are silenced, rhythm or not.
  const Gated onlyLater = gate(edges, false, {later});
  EXPECT_EQ(onlyLater.found.stretches, 1u);
  EXPECT_EQ(onlyLater.changes.size(), slow.size() + 1);

  fast.ghost = true;
  const Gated ghosted = gate(edges, false, {fast, later});
  EXPECT_EQ(ghosted.found.stretches, 1u);
  ASSERT_FALSE(ghosted.changes.empty());
  EXPECT_GE(ghosted.changes.front().time, second - 44100 - 0.1 * 44100 - 1);
  EXPECT_LT(ghosted.changes.size(), slow.size() + 0.1 * 44100 / 13);
}

TEST(TapeGate, FollowsTheSpeedSoThatEveryCellBecomes32Samples) {
  // The tape slows down along its length: cells from 30 to 36 samples.
  std::vector<double> edges;
  double t = 500;
  for (int k = 0; k < 3000; ++k) {
    const double cell = 30 + 6.0 * k / 3000;
    edges.push_back(t);
    if (k % 3 == 1) edges.push_back(t + cell / 2);
    t += cell;
  }
  const Gated g = gate(edges, true);
  ASSERT_GT(g.changes.size(), 1000u);
  // Cell starts of the output: every gap is 16 or 32 samples within a few tenths.
  for (std::size_t k = 200; k + 1 < g.changes.size() - 1; ++k) {
    const double gap = g.changes[k + 1].time - g.changes[k].time;
    EXPECT_TRUE(std::abs(gap - 32) < 0.6 || std::abs(gap - 16) < 0.4)
        << "gap " << gap << " at " << k;
  }
  EXPECT_NEAR(g.found.firstCell, 30, 0.5);  // as the first stretch is found to be tape
  EXPECT_NEAR(g.found.lastCell, 36, 0.3);
}

}  // namespace
}  // namespace ddv::prep
