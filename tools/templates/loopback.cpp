// The loopback: a recording converted by the real program, headless, and checked against
// the tape file it carries.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "driver/conversion_runner.h"
#include "driver/state.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "templates/templates.h"

namespace ddv::templates {
namespace {

std::atomic<unsigned> loopbackCounter{0};

// Answers the program's questions as a patient user who knows the tape file would: the
// recording's name, no waveform view, the true record count if the two copies disagree,
// "y" to go on after two bad copies, and the output name at the save step.
class LoopbackDisplay : public Display {
 public:
  LoopbackDisplay(const State& s, std::string recording, std::string output, int records)
      : s_(s), recording_(std::move(recording)), output_(std::move(output)), records_(records) {}

  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override {
    std::string answer;
    ++asked_;
    if (asked_ == 1) {
      answer = recording_;
    } else if (asked_ == 2) {
      answer = "n";
    } else if (s_.FIADBYT == 3) {
      ++countQuestions;
      answer = std::to_string(records_);
    } else if (s_.CURRREC > s_.RECS) {
      answer = output_;
    } else {
      ++twoBadQuestions;
      answer = "y";
    }
    if (answer.size() > maxLength) answer.resize(maxLength);
    echoAnswer(screen.console, answer);
    return answer;
  }

  int countQuestions = 0;
  int twoBadQuestions = 0;

 private:
  const State& s_;
  std::string recording_, output_;
  int records_;
  int asked_ = 0;
};

}  // namespace

std::vector<std::uint8_t> expectedFiad(const synth::TapeData& tape, const std::string& name) {
  return synth::fiadFile(tape, name);
}

Conversion convert(const std::vector<std::uint8_t>& wav,
                   const std::filesystem::path& templateFolder, const synth::TapeData& truth) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("ddv-loopback-" + std::to_string(::getpid()) + "-" + std::to_string(loopbackCounter++));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string recording = (folder / "tape.wav").string();
  const std::string output = (folder / "out.fiad").string();
  writeOutputFile(recording, wav);

  Conversion result;
  result.recordsExpected = static_cast<int>(truth.records.size());
  auto state = std::make_unique<State>();
  LoopbackDisplay display(*state, recording, output, result.recordsExpected);
  {
    Platform io(display, std::filesystem::absolute(templateFolder));
    const ProgramEnd end = runConversion(*state, io);
    result.status = end.status;
    result.message = end.message;
  }
  result.countQuestions = display.countQuestions;
  result.twoBadQuestions = display.twoBadQuestions;
  if (std::filesystem::exists(output)) {
    result.saved = true;
    result.fiad = synth::readFile(output);
  }
  const State& s = *state;
  for (std::size_t r = 0; r < truth.records.size() && r < 265; ++r) {
    if (std::equal(truth.records[r].begin(), truth.records[r].end(),
                   s.FILEDAT.begin() + 1 + 64 * r)) {
      ++result.recordsRecovered;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace ddv::templates
