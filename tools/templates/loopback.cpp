// The loopback: a recording converted by the real program, headless, and checked against
// the tape file it carries.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "driver/headless_conversion.h"
#include "platform/output_file.h"
#include "run/record_events.h"
#include "templates/templates.h"

namespace ddv::templates {
namespace {

std::atomic<unsigned> loopbackCounter{0};

// Counts the questions the run asked beyond the dialogue.
struct QuestionCount : ConversionObserver {
  void answered(const Answer& answer) override {
    countQuestions += answer.question == Question::RecordCount;
    twoBadQuestions += answer.question == Question::TwoBadCopies;
  }
  int countQuestions = 0;
  int twoBadQuestions = 0;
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
  // The answers of a patient user who knows the tape file: no waveform view, the true
  // record count if the two copies disagree, "y" to go on after two bad copies.
  HeadlessConversion run;
  run.templateFolder = std::filesystem::absolute(templateFolder);
  run.byQuestion = {{Question::RecordingName, recording},
                    {Question::Waveform, "n"},
                    {Question::RecordCount, std::to_string(result.recordsExpected)},
                    {Question::TwoBadCopies, "y"},
                    {Question::SaveName, output}};
  QuestionCount questions;
  run.observer = &questions;
  const HeadlessResult done = convertHeadless(run);
  result.status = done.end.status;
  result.message = done.end.message;
  result.countQuestions = questions.countQuestions;
  result.twoBadQuestions = questions.twoBadQuestions;
  result.saved = !done.fiad.empty();
  result.fiad = done.fiad;
  result.recordsRecovered = done.recordsRecovered(truth.records);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace ddv::templates
