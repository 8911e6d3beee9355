// The exactness guard of the scan: the program's own scan, written for speed, against the
// scan as first written (reference_scan.cpp), on a generated set of recordings near the
// edges of what decodes. Both runs start from the same state and answer the same way;
// they must agree at every decided bit (byte number, bit, POL, CHKBTH), in the bytes and
// the file saved, at every question (the whole screen), and at the end (screen, cursor,
// colour, graphics, every field of the state, the way the run ended).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <random>

#include "driver/conversion_runner.h"
#include "screen/screen_map.h"
#include "screen/status_screen.h"
#include "support/headless_run.h"
#include "support/reference_scan.h"
#include "synth/synth.h"
#include "wav/header.h"
#include "wav/templates.h"

namespace ddv {
namespace {

struct Decision {
  std::int64_t i;
  bool one;
  float pol;
  float chkbth;
  bool operator==(const Decision& o) const {
    return i == o.i && one == o.one &&
           std::bit_cast<std::uint32_t>(pol) == std::bit_cast<std::uint32_t>(o.pol) &&
           std::bit_cast<std::uint32_t>(chkbth) == std::bit_cast<std::uint32_t>(o.chkbth);
  }
};

class DecisionLog : public BitWatcher {
 public:
  void decided(const State& s, bool one) override {
    decisions.push_back({s.I, one, s.POL, s.CHKBTH});
  }
  std::vector<Decision> decisions;
};

// The screen as a display sees it.
struct Snapshot {
  std::string text;
  std::vector<Cell> cells;
  Console::Cursor cursor;
  int colour;
  std::vector<std::uint8_t> pixels;
};

Snapshot snapshot(const Console& con, const Graphics& g) {
  Snapshot s{
      con.screenText(), {}, con.cursor(), con.colour(), {g.pixels().begin(), g.pixels().end()}};
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) s.cells.push_back(con.cell(r, c));
  }
  return s;
}

// The sample's fields as a question finds them, floats as bits.
struct SampleFields {
  std::int64_t i;
  std::array<std::uint32_t, 9> floats;
  std::string varstrings;
  bool operator==(const SampleFields&) const = default;
};

SampleFields sampleFields(const State& s) {
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  return {s.I,
          {bits(s.PA), bits(s.SMP), bits(s.AABS), bits(s.PAABS), bits(s.F1), bits(s.ICOUNTER),
           bits(s.CNTDWN), bits(s.MAXDIFF), bits(s.MAXBIT)},
          s.VARSTRINGS};
}

// Answers every question the scan asks, by what it asks, and keeps the screen it asked on
// and the sample's fields.
class AnsweringDisplay : public Display {
 public:
  explicit AnsweringDisplay(const State& s, std::string badCopies)
      : state_(s), badCopies_(std::move(badCopies)) {}
  std::optional<std::string> readLine(Screen screen, std::size_t) override {
    screens.push_back(snapshot(screen.console, screen.graphics));
    fields.push_back(sampleFields(state_));
    const std::string row = screen.console.rowText(screen.console.row());
    std::string answer = "3";  // the record count
    if (row.find("Continue (Y/N)") != std::string::npos) answer = badCopies_;
    if (row.rfind("->", 0) == 0) answer = "out";
    echoAnswer(screen.console, answer);
    return answer;
  }
  std::vector<Snapshot> screens;
  std::vector<SampleFields> fields;

 private:
  const State& state_;
  std::string badCopies_;
};

struct ScanRun {
  Snapshot end;
  std::vector<Snapshot> questions;
  std::vector<SampleFields> questionFields;
  std::vector<Decision> decisions;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramEnd ending;
  std::vector<std::uint8_t> saved;
};

// A run from the templates and the recording's header to its end, with the given scan.
ScanRun convert(bool view, const std::function<void(State&, ConverterHost&)>& scan,
                const std::string& badCopies) {
  ScanRun run;
  State& s = *run.state;
  AnsweringDisplay display(s, badCopies);
  ConverterHost host(display);
  Platform& io = host.io;
  DecisionLog log;
  std::filesystem::remove("out");
  try {
    startValues(s);
    GTDAT(s, io, host.templatesShown());
    s.GFX = view ? 1 : 0;
    openRecording(s, io, "rec.wav");
    beginScan(s, host);
    host.watcher = &log;
    scan(s, host);
    run.ending = ProgramEnd{-1, "the scan ended"};
  } catch (const ProgramEnd& end) {
    run.ending = end;
  }
  host.watcher = nullptr;
  run.end = snapshot(io.console, io.graphics);  // screen() settles what the scan kept back
  (void)io.screen();
  run.end = snapshot(io.console, io.graphics);
  run.questions = std::move(display.screens);
  run.questionFields = std::move(display.fields);
  run.decisions = std::move(log.decisions);
  if (std::filesystem::exists("out")) run.saved = test::readBytes("out");
  return run;
}

template <typename T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    return a == b;
  } else {
    return std::memcmp(&a, &b, sizeof a) == 0;  // floats to the bit
  }
}

// The state's list of fields holds every one: State takes as many initializers as the list
// has names, and not one more.
struct AnyField {
  template <typename T>
  operator T() const;
};
template <std::size_t... K>
constexpr bool takesInitializers(std::index_sequence<K...>) {
  return requires { State{(static_cast<void>(K), AnyField{})...}; };
}
#define DDV_COUNT_FIELD(field) +1
constexpr std::size_t kListedFields =
    0 DDV_STATE_FIELDS(DDV_COUNT_FIELD) DDV_STATE_OWN_FIELDS(DDV_COUNT_FIELD);
#undef DDV_COUNT_FIELD
static_assert(takesInitializers(std::make_index_sequence<kListedFields>()) &&
                  !takesInitializers(std::make_index_sequence<kListedFields + 1>()),
              "a field of State is missing from DDV_STATE_FIELDS or DDV_STATE_OWN_FIELDS");

// Every field of the conversion state that the program names.
void expectSameState(const State& a, const State& b) {
#define DDV_EXPECT_SAME(field) EXPECT_TRUE(same(a.field, b.field)) << #field;
  DDV_STATE_FIELDS(DDV_EXPECT_SAME)
#undef DDV_EXPECT_SAME
}

void expectSameScreen(const Snapshot& a, const Snapshot& b, const std::string& where) {
  EXPECT_EQ(a.text, b.text) << where;
  EXPECT_TRUE(a.cells == b.cells) << where << ": the colours differ";
  EXPECT_EQ(a.cursor.row, b.cursor.row) << where;
  EXPECT_EQ(a.cursor.column, b.cursor.column) << where;
  EXPECT_EQ(a.colour, b.colour) << where;
  EXPECT_TRUE(a.pixels == b.pixels) << where << ": the graphics differ";
}

// Whether `run` made every decision, question, screen, state field and saved byte that
// `reference` made.
void expectSameRun(const ScanRun& run, const ScanRun& reference, const std::string& which) {
  SCOPED_TRACE(which);
  const std::size_t n = std::min(run.decisions.size(), reference.decisions.size());
  for (std::size_t k = 0; k < n; ++k) {
    const Decision& a = run.decisions[k];
    const Decision& b = reference.decisions[k];
    ASSERT_TRUE(a == b) << "decision " << k << ": byte number " << a.i << " against " << b.i
                        << ", bit " << a.one << " against " << b.one << ", POL " << a.pol
                        << " against " << b.pol << ", CHKBTH " << a.chkbth << " against "
                        << b.chkbth;
  }
  EXPECT_EQ(run.decisions.size(), reference.decisions.size());
  EXPECT_EQ(run.ending.status, reference.ending.status);
  EXPECT_EQ(run.ending.message, reference.ending.message);
  ASSERT_EQ(run.questions.size(), reference.questions.size());
  for (std::size_t q = 0; q < run.questions.size(); ++q) {
    expectSameScreen(run.questions[q], reference.questions[q], "question " + std::to_string(q + 1));
    EXPECT_TRUE(run.questionFields[q] == reference.questionFields[q])
        << "question " << q + 1 << ": the sample's fields differ";
  }
  expectSameScreen(run.end, reference.end, "the end");
  expectSameState(*run.state, *reference.state);
  EXPECT_EQ(run.saved, reference.saved);
}

// Runs three scans on the recording in rec.wav, the conversion's own (the block walk), the
// watched one (scanStep after scanStep, as a tool that watches every sample runs it) and the
// scan as first written, and compares the first two with the last; the reference run goes
// to `reference` when asked for.
// `badCopies` answers the question on a record bad in both copies.
void expectSameScan(bool view, std::size_t leastDecisions = 1, ScanRun* kept = nullptr,
                    const std::string& badCopies = "y") {
  const ScanRun lean = convert(
      view,
      [view](State& s, ConverterHost& host) {
        view ? scanSamples<true>(s, host) : scanSamples<false>(s, host);
      },
      badCopies);
  const ScanRun watched = convert(
      view,
      [view](State& s, ConverterHost& host) {
        const auto always = [](const State&) { return true; };
        view ? scanSamples<true>(s, host, always) : scanSamples<false>(s, host, always);
      },
      badCopies);
  ScanRun reference = convert(
      view, [](State& s, ConverterHost& host) { test::referenceScan(s, host); }, badCopies);
  ASSERT_GE(reference.decisions.size(), leastDecisions)
      << "the recording decides too few bits to tell";
  expectSameRun(lean, reference, "the block walk");
  expectSameRun(watched, reference, "the watched scan");
  if (kept != nullptr) *kept = std::move(reference);
}

synth::TapeData someRecords(int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  synth::TapeData tape;
  for (int r = 0; r < count; ++r) {
    synth::Record record{};
    for (auto& b : record) b = static_cast<std::uint8_t>(random());
    tape.records.push_back(record);
  }
  return tape;
}

class LeanScan : public ::testing::Test {
 protected:
  void SetUp() override { test::copyShippedTemplates(); }
  test::TempFolder folder;
};

struct ChannelCase {
  const char* name;
  std::function<void(synth::Channel&)> set;
  std::size_t leastDecisions = 100;
};

// Channels at the edges of what decodes: each case but the faintest decides bits, so that
// the decisions near the edge are compared, whichever way they fall.
TEST_F(LeanScan, AgreesOnTapesThroughChannelsNearTheEdge) {
  const ChannelCase cases[] = {
      {"5 % slow", [](synth::Channel& c) { c.speedError = -0.05; }},
      {"11 % fast", [](synth::Channel& c) { c.speedError = 0.11; }},
      {"low-pass 3 kHz", [](synth::Channel& c) { c.lowPassHz = 3000; }},
      {"low-pass 4 kHz", [](synth::Channel& c) { c.lowPassHz = 4000; }},
      {"low-pass 6 kHz", [](synth::Channel& c) { c.lowPassHz = 6000; }},
      {"low-pass 9 kHz", [](synth::Channel& c) { c.lowPassHz = 9000; }},
      {"high-pass 40 Hz", [](synth::Channel& c) { c.highPassHz = 40; }},
      {"high-pass 80 Hz", [](synth::Channel& c) { c.highPassHz = 80; }},
      {"white noise 14 dB",
       [](synth::Channel& c) {
         c.noise = synth::Noise::White;
         c.snrDb = 14;
       }},
      {"hiss 12 dB",
       [](synth::Channel& c) {
         c.noise = synth::Noise::Hiss;
         c.snrDb = 12;
       }},
      {"swing 25 (never loud enough to start a window)", [](synth::Channel& c) { c.swing = 25; },
       0},
      {"swing 35", [](synth::Channel& c) { c.swing = 35; }},
      {"swing 130", [](synth::Channel& c) { c.swing = 130; }},
      {"swing 150", [](synth::Channel& c) { c.swing = 150; }},
      {"DC +40", [](synth::Channel& c) { c.dcOffset = 40; }},
      {"DC -40", [](synth::Channel& c) { c.dcOffset = -40; }},
      {"inverted", [](synth::Channel& c) { c.inverted = true; }},
      {"dropouts",
       [](synth::Channel& c) {
         c.dropouts = {{0.3, 0.004, 0.1}, {0.6, 0.01, 0.0}, {0.9, 0.002, 0.4}};
       }},
      {"wow and flutter",
       [](synth::Channel& c) {
         c.wow = 0.01;
         c.flutter = 0.005;
       }},
  };
  std::uint32_t seed = 1;
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    synth::Channel channel;
    channel.seed = seed;
    c.set(channel);
    synth::Layout layout;
    layout.leaderBytes = 40;
    test::writeBytes("rec.wav", synth::synthesizeTape(someRecords(4, seed++), layout, channel));
    expectSameScan(false, c.leastDecisions);
  }
}

// Every question the scan asks and the view: a record count that disagrees, a record bad
// in both copies, the save step.
TEST_F(LeanScan, AgreesAtEveryQuestionWithTheViewOnAndOff) {
  synth::Layout layout;
  layout.leaderBytes = 60;
  layout.count1 = 4;
  layout.count2 = 3;
  layout.corruptions = {{2, 1, 7, std::nullopt}, {2, 2, 9, std::nullopt}};
  test::writeBytes("rec.wav", synth::synthesizeTape(someRecords(3, 9), layout));
  for (bool view : {false, true}) {
    SCOPED_TRACE(view ? "view on" : "view off");
    ScanRun reference;
    expectSameScan(view, 1000, &reference);
    EXPECT_EQ(reference.questions.size(), 3u);  // the record count, the two bad copies, the save
    EXPECT_EQ(reference.saved.size(), 128u + 256);
    // Declined, the run ends in the middle of a match.
    ScanRun declined;
    expectSameScan(view, 100, &declined, "n");
    EXPECT_EQ(declined.questions.size(), 2u);
    EXPECT_TRUE(declined.saved.empty());
  }
}

// Square waves whose edges fall on sample boundaries: windows score exact ties.
TEST_F(LeanScan, AgreesOnSquareWavesWithExactTies) {
  for (const double cellSamples : {32.0, 30.0, 36.0, 28.0}) {
    SCOPED_TRACE(cellSamples);
    synth::Channel channel = synth::sharpChannel();
    channel.bitRate = channel.sampleRate / cellSamples;
    synth::Layout layout;
    layout.leaderBytes = 30;
    test::writeBytes("rec.wav", synth::synthesizeTape(someRecords(2, 3), layout, channel));
    expectSameScan(false, 100);
  }
}

// Random bytes, and runs of the values at the edges of the signal latch and the scale.
TEST_F(LeanScan, AgreesOnRandomBytesAndRunsOfEdgeValues) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> samples(60000);
  for (auto& b : samples) b = static_cast<std::uint8_t>(random());
  test::writeBytes("rec.wav", test::wavBytes(samples));
  expectSameScan(false, 100);

  const auto tape = synth::synthesizeSamples(someRecords(2, 5));
  for (const std::uint8_t value : {0, 95, 96, 128, 160, 161, 255}) {
    SCOPED_TRACE(static_cast<int>(value));
    // The run, the tape's first part, the run, the run against its mirror value, the rest
    // of the tape, the run again.
    std::vector<std::uint8_t> mixed(5000, value);
    for (std::size_t k = 0; k < tape.size(); ++k) {
      if (k == 40000) {
        mixed.resize(mixed.size() + 3000, value);
        for (int j = 0; j < 2000; ++j)
          mixed.push_back(j % 2 == 0 ? value : static_cast<std::uint8_t>(255 - value));
      }
      mixed.push_back(tape[k]);
    }
    mixed.resize(mixed.size() + 700, value);
    test::writeBytes("rec.wav", test::wavBytes(mixed));
    expectSameScan(false, 100);
  }
}

// Templates of one sample and of 64: windows compared over their whole length.
TEST_F(LeanScan, AgreesWithTemplatesOfOneAndOfSixtyFourSamples) {
  test::writeBytes("rec.wav", synth::synthesizeTape(someRecords(2, 8)));
  for (const std::size_t length : {std::size_t{1}, std::size_t{64}}) {
    SCOPED_TRACE(length);
    for (const std::string_view base : kTemplateBaseNames) {
      const std::string name = templateFileName(base);
      const auto shipped = test::readBytes(std::filesystem::path(DDV_SOURCE_DIR) / "data" / name);
      std::vector<std::uint8_t> samples(shipped.begin() + 44, shipped.end());
      samples.resize(length, samples.back());
      test::writeBytes(name, test::wavBytes(samples));
    }
    expectSameScan(false, 100);
  }
}

// A leader past 2^24 samples, where BITTAL and NXTBIT leave the whole numbers that a
// float holds exactly and the byte numbers take the mantissa-and-exponent form.
TEST_F(LeanScan, AgreesOnALeaderPastTwoToTheTwentyFour) {
  synth::Layout layout;
  layout.leaderBytes = 2000;  // 16000 cells, about 510,000 samples
  const auto tape = synth::synthesizeSamples(someRecords(1, 4), layout);
  // The leader repeated from its middle: a second of it at a time.
  const auto middle = tape.begin() + 44100;
  std::vector<std::uint8_t> samples(tape.begin(), middle);
  while (samples.size() < (std::size_t{1} << 24) + 100'000)
    samples.insert(samples.end(), middle, middle + 44100);
  samples.insert(samples.end(), middle, tape.end());
  test::writeBytes("rec.wav", test::wavBytes(samples));
  ScanRun reference;
  expectSameScan(false, 500'000, &reference);
  EXPECT_EQ(reference.saved.size(), 128u + 256);  // and the record after it is read
}

}  // namespace
}  // namespace ddv
