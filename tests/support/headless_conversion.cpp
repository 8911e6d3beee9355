#include "support/headless_conversion.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "driver/conversion_runner.h"
#include "platform/console.h"
#include "platform/display.h"

namespace ddv {
namespace {

// Answers by the question being asked (the run's events know it), else from the list. An
// answer by question that the program refused (it asks the same again before another byte
// of the tape: a count that is no count, a name it could not save under) is not given
// again, so that a run never asks forever.
class ScriptedAnswers : public Display {
 public:
  explicit ScriptedAnswers(const HeadlessConversion& run)
      : byQuestion_(run.byQuestion), list_(run.answers.begin(), run.answers.end()) {}

  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override {
    ++asked;
    std::string answer;
    const auto named = byQuestion_.find(questions->asking());
    if (named != byQuestion_.end() && !questions->askedAgain()) {
      answer = named->second;
    } else if (!list_.empty()) {
      answer = list_.front();
      list_.pop_front();
    } else {
      return std::nullopt;
    }
    if (answer.size() > maxLength) answer.resize(maxLength);
    echoAnswer(screen.console, answer);
    return answer;
  }

  int asked = 0;
  const QuestionLog* questions = nullptr;  // the run's, once its host is made

 private:
  const std::map<Question, std::string>& byQuestion_;
  std::deque<std::string> list_;
};

// Keeps the saved file and passes every event on to the caller's observer.
class KeepSaved : public ConversionObserver {
 public:
  explicit KeepSaved(ConversionObserver* next) : next_(next) {}
  void countRead(const CountRead& e) override {
    if (next_) next_->countRead(e);
  }
  void copyRead(const CopyRead& e) override {
    if (next_) next_->copyRead(e);
  }
  void bitsDecided(std::span<const DecidedBit> e) override {
    if (next_) next_->bitsDecided(e);
  }
  void answered(const Answer& e) override {
    if (next_) next_->answered(e);
  }
  void saved(const FileSaved& e) override {
    file.assign(e.file.begin(), e.file.end());
    if (next_) next_->saved(e);
  }
  std::vector<std::uint8_t> file;

 private:
  ConversionObserver* next_;
};

}  // namespace

HeadlessResult convertHeadless(const HeadlessConversion& run) {
  HeadlessResult result;
  result.state = std::make_unique<State>();
  result.state->wholeSide = run.wholeSide;
  ScriptedAnswers answers(run);
  KeepSaved keep(run.observer);
  ConverterHost host(answers, run.templateFolder, &keep);
  host.io.templatesInCurrentFolder = run.templateFolder.empty();
  host.io.recordingSource = run.recording;
  answers.questions = &host.questions;
  result.end = runConversion(*result.state, host);
  result.fiad = std::move(keep.file);
  result.questionsAsked = answers.asked;
  return result;
}

RecordBytes HeadlessResult::record(int number) const {
  RecordBytes bytes{};
  const std::size_t first = tape::kRecordBytes * static_cast<std::size_t>(number - 1) + 1;
  if (number < 1 || first + tape::kRecordBytes > state->FILEDAT.size()) return bytes;
  std::copy_n(state->FILEDAT.begin() + static_cast<std::ptrdiff_t>(first), bytes.size(),
              bytes.begin());
  return bytes;
}

int HeadlessResult::recordsRecovered(std::span<const RecordBytes> truth) const {
  int recovered = 0;
  for (std::size_t k = 0; k < truth.size(); ++k)
    recovered += record(static_cast<int>(k) + 1) == truth[k] ? 1 : 0;
  return recovered;
}

}  // namespace ddv
