#include "screen/status_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "driver/conversion_runner.h"
#include "platform/pc_colours.h"
#include "platform/program_end.h"
#include "platform/script/headless_display.h"
#include "screen/waveform_view.h"
#include "support/headless_run.h"
#include "support/screen_probe.h"

namespace ddv {
namespace {

using test::countColour;
using test::textShows;

using namespace pc;  // the colours by name

// A whole conversion through the driver of a silent recording (no signal, so nothing but
// the status screen and the progress), in a folder of its own, answered from a script.
class ScriptedRun : public ::testing::Test {
 protected:
  void convert(std::uint32_t dataSize, const std::string& viewAnswer) {
    test::writeBytes("rec.wav", test::wavBytes(std::vector<std::uint8_t>(dataSize, 128)));
    display = HeadlessDisplay({"rec", viewAnswer});
    const ProgramEnd end = runConversion(state, host);
    EXPECT_EQ(end.status, kExitNothing) << end.message;
  }

  test::TempFolder folder;
  HeadlessDisplay display;
  ConverterHost host{display};
  Platform& io = host.io;
  State state;
};

struct Text {
  int row, column;
  const char* text;
  int colour;
};

void expectTexts(const Platform& io, const std::vector<Text>& texts, bool onGraphics) {
  for (const Text& t : texts) {
    EXPECT_TRUE(test::showsText(io.console, onGraphics ? &io.graphics : nullptr, t.row, t.column,
                                t.text, t.colour));
  }
}

TEST_F(ScriptedRun, WithTheViewOnTheStatusRowsStandOnTheGraphicsScreen) {
  convert(4555, "y");
  expectTexts(io,
              {{1, 57, "DEDUVIDIRO Version 0.4B", kYellow},
               {2, 1, "File:rec.wav  Size: 4555 Dec  000011CB Hex", kWhite},
               {5, 1, "Status: Locating File sync", kLightGrey},
               {6, 1, " 103 % Scanned", kLightGrey}},
              true);
  for (int row : {3, 4, 7, 8, 9, 10}) EXPECT_EQ(io.console.rowText(row), "") << row;
  const Graphics& g = io.graphics;
  EXPECT_EQ(countColour(g, 0, 92, 639, 92, kRed), 640);    // top border
  EXPECT_EQ(countColour(g, 0, 349, 639, 349, kRed), 640);  // bottom border
  EXPECT_EQ(g.pixel(0, 85), kBlue);                        // progress frame corners
  EXPECT_EQ(g.pixel(101, 85), kBlue);
  EXPECT_EQ(g.pixel(0, 90), kBlue);
  EXPECT_EQ(g.pixel(101, 90), kBlue);
  // 102 steps: the bar runs from x = 1 to 102, past the frame's right edge.
  EXPECT_EQ(countColour(g, 1, 86, 102, 89, kRed), 102 * 4);
  EXPECT_EQ(countColour(g, 103, 86, 110, 89, kRed), 0);
  // The silent recording's trace lies on the centre line, drawn over it in green.
  const int sweepEnd = 4555 % 639;
  EXPECT_EQ(countColour(g, 0, 220, sweepEnd, 220, kGreen), sweepEnd + 1);
  EXPECT_EQ(countColour(g, sweepEnd + 1, 220, 639, 220, kRed), 639 - sweepEnd);
  EXPECT_EQ(countColour(g, 0, 93, 639, 219, 0), 640 * 127);
}

TEST_F(ScriptedRun, WithTheViewOffTheScreenStaysText) {
  convert(4555, "n");
  expectTexts(io,
              {{1, 57, "DEDUVIDIRO Version 0.4B", kYellow},
               {2, 1, "File:rec.wav  Size: 4555 Dec  000011CB Hex", kLightGrey},
               {5, 1, "Status: Locating File sync", kLightGrey}},
              false);
  EXPECT_EQ(io.console.rowText(6), "");
  EXPECT_FALSE(io.graphics.active());
  EXPECT_EQ(countColour(io.graphics, 0, 0, 639, 349, 0), 640 * 350);
}

struct ProgressCase {
  std::uint32_t dataSize;
  const char* row6;  // the last progress text
  int barEnd;        // right end of the bar, 0 for none
};

TEST_F(ScriptedRun, ProgressStepsFallEveryHundredthOfTheScan) {
  const ProgressCase cases[] = {
      {4455, "", 0},  // a step width below 45 never meets a byte number
      {4456, " 101 % Scanned", 100},
      {4555, " 103 % Scanned", 102},
      {9956, " 101 % Scanned", 100},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.dataSize);
    state = State{};
    io.console.clear();
    convert(c.dataSize, "y");
    EXPECT_EQ(io.console.rowText(6), c.row6);
    EXPECT_EQ(countColour(io.graphics, 1, 86, 120, 89, kRed), c.barEnd * 4);
    EXPECT_EQ(countColour(io.graphics, 1, 86, c.barEnd, 89, kRed), c.barEnd * 4);
  }
}

// Single steps of the plot, straight after the status screen set-up.
class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.GFX = 1;
    s.FILE = "rec.wav";
    s.HEXSIZE = "000011CB";
    s.RECS = 4555;
    s.DATASIZE = 4555;
    setupStatusScreen(s, io);
    prepareScan(s);
    preparePlot(s);  // a progress step every 45 byte numbers
  }
  void plot(float sample) {
    s.SMP = sample;
    GFXBIT(s, io);
  }

  HeadlessDisplay display;
  Platform io{display};
  State s;
};

TEST_F(PlotTest, SetUpLeavesThePenWhereTheWaveformStarts) {
  EXPECT_EQ(io.graphics.pixel(0, 220), kGreen);
  EXPECT_EQ(io.graphics.penX(), 0);
  EXPECT_EQ(io.graphics.penY(), 220);
  EXPECT_EQ(countColour(io.graphics, 1, 220, 639, 220, kRed), 639);
  EXPECT_EQ(countColour(io.graphics, 1, 86, 100, 89, 0), 400);  // the frame's inside is empty
}

TEST_F(PlotTest, SampleValuesMapToRows) {
  plot(255);
  plot(128);
  plot(0);
  EXPECT_EQ(io.graphics.pixel(1, 93), kGreen);
  EXPECT_EQ(io.graphics.pixel(2, 220), kGreen);
  EXPECT_EQ(io.graphics.pixel(3, 348), kGreen);
  // Each sample is joined to the one before: the segments cover every row between.
  for (int y = 93; y <= 348; ++y) EXPECT_GT(countColour(io.graphics, 0, y, 3, y, kGreen), 0) << y;
  EXPECT_EQ(io.graphics.penX(), 3);
  EXPECT_EQ(io.graphics.penY(), 348);
}

TEST_F(PlotTest, The640thSampleErasesThePlotAndStartsAgainInColumnOne) {
  for (int i = 0; i < 639; ++i) plot(200);
  EXPECT_EQ(io.graphics.pixel(639, 148), kGreen);
  EXPECT_EQ(countColour(io.graphics, 1, 148, 639, 148, kGreen), 639);
  plot(50);
  EXPECT_EQ(s.X, 1);
  const Graphics& g = io.graphics;
  EXPECT_EQ(countColour(g, 0, 148, 639, 148, kGreen), 0);  // the last sweep is gone
  EXPECT_EQ(countColour(g, 0, 220, 639, 220, kRed), 640);  // the centre line is back
  EXPECT_EQ(countColour(g, 0, 92, 639, 92, kRed), 640);    // the borders stay
  EXPECT_EQ(countColour(g, 0, 349, 639, 349, kRed), 640);
  EXPECT_EQ(g.pixel(0, 85), kBlue);  // so does the status area
  // The new sample is joined by a level segment from the left edge.
  EXPECT_EQ(g.pixel(0, 298), kGreen);
  EXPECT_EQ(g.pixel(1, 298), kGreen);
  EXPECT_EQ(countColour(g, 0, 93, 639, 348, kGreen), 2);
  EXPECT_EQ(countColour(g, 0, 93, 639, 348, 0), 640 * 256 - 640 - 2);
}

TEST_F(PlotTest, TheFirstProgressStepShowsTwoAndABarOnePixelWide) {
  plot(180);
  s.I = 45;
  progressStep(s, io);
  EXPECT_EQ(io.console.rowText(6), " 2 % Scanned");
  EXPECT_TRUE(textShows(io.graphics, 6, 1, " 2 % Scanned", kLightGrey));
  EXPECT_EQ(countColour(io.graphics, 1, 86, 100, 89, kRed), 4);
  EXPECT_EQ(countColour(io.graphics, 1, 86, 1, 89, kRed), 4);
  EXPECT_EQ(s.D, 2);
  EXPECT_EQ(s.C, 90);
  // The pen is back on the last plotted sample, so the trace goes on from there.
  EXPECT_EQ(io.graphics.penX(), 1);
  EXPECT_EQ(io.graphics.penY(), 168);
  s.I = 46;
  progressStep(s, io);
  EXPECT_EQ(s.D, 2);  // not due
}

TEST_F(PlotTest, TheCellBoundaryMarkCrossesThePlotAndLeavesThePenOnTheTrace) {
  for (int i = 0; i < 5; ++i) plot(200);
  s.SMP = 60;  // the sample being scanned, not plotted yet
  markCellBoundary(s, io);
  const Graphics& g = io.graphics;
  EXPECT_EQ(countColour(g, 5, 93, 5, 348, kCyan), 255);
  EXPECT_EQ(g.pixel(5, 288), kGreen);
  EXPECT_EQ(g.penX(), 5);
  EXPECT_EQ(g.penY(), 288);
  plot(60);
  // The next segment starts at the sample's height, not at the foot of the mark.
  EXPECT_EQ(g.pixel(6, 288), kGreen);
  EXPECT_EQ(countColour(g, 6, 93, 6, 348, kGreen), 1);
  EXPECT_EQ(g.pixel(5, 348), kCyan);
}

struct ScaleCase {
  float mag, x, y;  // MAG, X and Y to start from
};

// A run of samples plotted at once against GFXBIT sample by sample: whole and fractional
// scales, columns and base rows, starts beside the screen, swings to 0 and 255, wipes at
// the right edge, marks between the runs.
TEST(PlotSamples, DrawAsGFXBITSampleBySample) {
  const ScaleCase cases[] = {
      {1, 0, 348},   {2, 0, 348},   {3, 100, 348},  {639, 0, 348}, {640, 0, 348},
      {0.5, 0, 348}, {1.5, 3, 348}, {0.7f, 1, 348}, {1, 0.5, 348}, {1, 638, 348},
      {1, 639, 348}, {1, -20, 348}, {1, 0, 347.5},  {1, 0, 300},   {2, 0, 255},
      {1, 0, 254},   {1, 0, 400},   {1, 2e6, 348},  {0, 0, 348},   {-1, 5, 348},
  };
  std::mt19937 random(13);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "MAG " << c.mag << ", X " << c.x << ", Y " << c.y);
    HeadlessDisplay displays[2];
    Platform run{displays[0]}, bySample{displays[1]};
    State a, b;
    for (auto [s, io] : {std::pair<State*, Platform*>{&a, &run}, {&b, &bySample}}) {
      s->GFX = 1;
      setupStatusScreen(*s, *io);
      s->MAG = c.mag;
      s->X = c.x;
      s->Y = c.y;
      s->SMP = 77;
    }
    std::vector<std::uint8_t> samples;
    for (int chunk = 0; chunk < 40; ++chunk) {
      samples.resize(static_cast<std::size_t>(below(1500)));
      for (auto& v : samples) {
        const int pick = below(6);
        v = static_cast<std::uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : below(256));
      }
      plotSamples(a, run, samples.data(), samples.size());
      const float smp = b.SMP;
      for (const std::uint8_t v : samples) {
        b.SMP = v;
        GFXBIT(b, bySample);
      }
      b.SMP = smp;
      if (below(3) == 0) {
        markCellBoundary(a, run);
        markCellBoundary(b, bySample);
      }
      ASSERT_TRUE(std::memcmp(&a.X, &b.X, sizeof a.X) == 0) << chunk << ": " << a.X << " " << b.X;
      ASSERT_EQ(a.SMP, b.SMP);
      ASSERT_EQ(run.graphics.penX(), bySample.graphics.penX()) << chunk;
      ASSERT_EQ(run.graphics.penY(), bySample.graphics.penY()) << chunk;
      ASSERT_EQ(run.graphics.changes(), bySample.graphics.changes()) << chunk;
      ASSERT_TRUE(run.graphics.pixels() == bySample.graphics.pixels()) << chunk;
    }
  }
}

}  // namespace
}  // namespace ddv
