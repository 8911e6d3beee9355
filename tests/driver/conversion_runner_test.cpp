// The conversion runner's promises to its callers: every end caught in one place and the
// display finished on it, a recording read from a byte source as from its file, templates
// from the given folder only, answers by question.
#include "driver/conversion_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/script/headless_display.h"
#include "support/headless_conversion.h"
#include "support/headless_run.h"
#include "synth/synth.h"

namespace ddv {
namespace {

const std::filesystem::path kShipped = std::filesystem::path(DDV_SOURCE_DIR) / "data";

// A recording served from memory a few bytes at a time, as a pipe or a live capture
// serves it; at its end it either reads on as zeros or ends the run.
class MemorySource : public ByteSource {
 public:
  enum class AtTheEnd { Zeros, EndTheRun, Fail };
  MemorySource(std::vector<std::uint8_t> bytes, AtTheEnd atTheEnd)
      : bytes_(std::move(bytes)), end_(atTheEnd) {}

  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override {
    EXPECT_GE(offset, next_) << "a block asked for twice";
    next_ = offset;
    if (offset >= bytes_.size()) {
      if (end_ == AtTheEnd::EndTheRun) endProgram(kExitNothing, "the stream ended");
      if (end_ == AtTheEnd::Fail) throw std::runtime_error("the stream broke");
      return 0;
    }
    const std::size_t n = std::min<std::size_t>({length, 1000, bytes_.size() - offset});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, into);
    next_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  AtTheEnd end_;
  std::uint64_t next_ = 0;
};

synth::TapeData someTape() {
  std::vector<std::uint8_t> data(3 * 64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return synth::tapeFromBytes(data);
}

HeadlessConversion answered(const std::filesystem::path& folder) {
  HeadlessConversion run;
  run.templateFolder = kShipped;
  run.byQuestion = {{Question::RecordingName, (folder / "live").string()},
                    {Question::Waveform, "n"},
                    {Question::SaveName, (folder / "OUT").string()}};
  return run;
}

TEST(ConversionRunner, ARecordingFromAByteSourceConvertsAsFromItsFile) {
  const std::filesystem::path folder = test::freshFolder("runner_source");
  const synth::TapeData tape = someTape();
  std::vector<std::uint8_t> wav = synth::synthesizeTape(tape);
  // The size field of a stream whose length is not known.
  std::fill(wav.begin() + 40, wav.begin() + 44, 0xFF);
  wav.resize(wav.size() - 2000);  // ends well after the tape file, before the header's size
  MemorySource source(wav, MemorySource::AtTheEnd::Zeros);
  HeadlessConversion run = answered(folder);
  run.recording = &source;
  const HeadlessResult result = convertHeadless(run);
  ASSERT_EQ(result.end.status, kExitDone) << result.end.message;
  EXPECT_EQ(result.fiad, synth::fiadFile(tape, (folder / "OUT").string()));
  EXPECT_EQ(result.fiad, test::readBytes(folder / "OUT"));
  EXPECT_FALSE(std::filesystem::exists(folder / "live.wav"));  // the name only names it
}

TEST(ConversionRunner, EveryEndIsCaughtAndTheDisplayFinished) {
  struct Case {
    MemorySource::AtTheEnd atTheEnd;
    int status;
    const char* message;
    bool unforeseen;
  };
  const std::filesystem::path folder = test::freshFolder("runner_ends");
  // A leader and nothing more: the scan reaches the source's end.
  std::vector<std::uint8_t> wav = synth::synthesizeTape(synth::TapeData{}, {}, {});
  wav.resize(wav.size() / 2);
  std::fill(wav.begin() + 40, wav.begin() + 44, 0xFF);
  for (const Case c :
       {Case{MemorySource::AtTheEnd::EndTheRun, kExitNothing, "the stream ended", false},
        Case{MemorySource::AtTheEnd::Fail, kExitError, "unforeseen failure: the stream broke",
             true}}) {
    struct Finished : HeadlessDisplay {
      using HeadlessDisplay::HeadlessDisplay;
      void finish(Screen) override { ++finished; }
      int finished = 0;
    } display({(folder / "live").string(), "n"});
    MemorySource source(wav, c.atTheEnd);
    ConverterHost host(display, kShipped);
    host.io.templatesInCurrentFolder = false;
    host.io.recordingSource = &source;
    auto state = std::make_unique<State>();
    const ProgramEnd end = runConversion(*state, host);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(end.unforeseen, c.unforeseen);
    EXPECT_EQ(display.finished, 1);
    EXPECT_FALSE(host.io.input.isOpen());
  }
}

TEST(ConversionRunner, TemplatesFromTheGivenFolderOnly) {
  test::TempFolder here;
  // A template in the current folder that would end the run: too long.
  test::writeBytes("bit0pos1.wav", test::wavBytes(std::vector<std::uint8_t>(65, 128)));
  const synth::TapeData tape = someTape();
  test::writeBytes(here.path() / "live.wav", synth::synthesizeTape(tape));
  const HeadlessResult given = convertHeadless(answered(here.path()));
  EXPECT_EQ(given.end.status, kExitDone) << given.end.message;
  EXPECT_EQ(given.fiad, synth::fiadFile(tape, (here.path() / "OUT").string()));
  // Without a folder the current one serves, as the program takes its templates.
  HeadlessConversion plain = answered(here.path());
  plain.templateFolder.clear();
  const HeadlessResult current = convertHeadless(plain);
  EXPECT_EQ(current.end.status, kExitNothing);
  EXPECT_EQ(current.end.message, "bit0pos1.wav: more than 64 samples");
}

TEST(ConversionRunner, AnswersByQuestionThenFromTheList) {
  const std::filesystem::path folder = test::freshFolder("runner_answers");
  synth::Layout layout;
  layout.count1 = 9;
  test::writeBytes(folder / "live.wav", synth::synthesizeTape(someTape(), layout));
  HeadlessConversion run;
  run.templateFolder = kShipped;
  run.byQuestion = {{Question::RecordCount, "3"}};
  run.answers = {(folder / "live").string(), "n"};  // the save question meets the list's end
  const HeadlessResult result = convertHeadless(run);
  EXPECT_EQ(result.end.status, kExitNothing);
  EXPECT_EQ(result.end.message, "input ended at the output name; nothing saved");
  EXPECT_EQ(result.questionsAsked, 4);
  EXPECT_EQ(result.state->RECS, 3);
  EXPECT_TRUE(result.fiad.empty());
}

// Runs on threads of their own, each with its own state and services, as a rescue's
// readings run: every one saves its own file, the same bytes, and leaves nothing else.
TEST(ConversionRunner, RunsInParallelThreads) {
  const std::filesystem::path folder = test::freshFolder("runner_threads");
  const synth::TapeData tape = someTape();
  test::writeBytes(folder / "live.wav", synth::synthesizeTape(tape));
  constexpr int kRuns = 8;
  std::vector<HeadlessResult> results(kRuns);
  std::vector<std::thread> threads;
  for (int k = 0; k < kRuns; ++k) {
    threads.emplace_back([&, k] {
      HeadlessConversion run = answered(folder);
      run.byQuestion[Question::SaveName] = (folder / ("OUT" + std::to_string(k))).string();
      results[static_cast<std::size_t>(k)] = convertHeadless(run);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kRuns; ++k) {
    const std::filesystem::path out = folder / ("OUT" + std::to_string(k));
    EXPECT_EQ(results[static_cast<std::size_t>(k)].end.status, kExitDone) << k;
    EXPECT_EQ(test::readBytes(out), synth::fiadFile(tape, out.string())) << k;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), kRuns + 1);
}

// An answer by question that the program refuses is not given again: the run meets the
// end of the input instead of asking for ever.
TEST(ConversionRunner, ARefusedAnswerByQuestionIsNotRepeated) {
  struct Case {
    Question question;
    std::string answer;
    std::string message;
  };
  const std::filesystem::path folder = test::freshFolder("runner_refused");
  synth::Layout layout;
  layout.count1 = 9;
  test::writeBytes(folder / "live.wav", synth::synthesizeTape(someTape(), layout));
  for (const Case& c :
       {Case{Question::RecordCount, "Y", "input ended at the record count question; nothing saved"},
        Case{Question::SaveName, (folder / "no" / "such" / "folder").string(),
             (folder / "no" / "such" / "folder").string() +
                 ": cannot write (No such file or directory); input ended at the output name; "
                 "nothing saved"}}) {
    HeadlessConversion run;
    run.templateFolder = kShipped;
    run.byQuestion = {{Question::RecordingName, (folder / "live").string()},
                      {Question::Waveform, "n"},
                      {Question::RecordCount, "3"}};
    run.byQuestion[c.question] = c.answer;
    const HeadlessResult result = convertHeadless(run);
    EXPECT_EQ(result.end.status, kExitNothing) << c.answer;
    EXPECT_EQ(result.end.message, c.message) << c.answer;
  }
}

}  // namespace
}  // namespace ddv
