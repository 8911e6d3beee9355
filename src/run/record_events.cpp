#include "run/record_events.h"

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

std::string_view verdictText(CopyVerdict verdict) {
  switch (verdict) {
    case CopyVerdict::Taken:
      return "taken";
    case CopyVerdict::Failed:
      return "failed";
    case CopyVerdict::PassedOver:
      return "passed over";
  }
  return {};
}

std::string_view damageText(RecordDamage damage) {
  switch (damage) {
    case RecordDamage::None:
      return {};
    case RecordDamage::SecondCopy:
      return "read from the second copy";
    case RecordDamage::BothFailed:
      return "both copies failed, saved as read";
  }
  return {};
}

void DamageAccount::copyRead(const CopyRead& copy) {
  if (copy.verdict != CopyVerdict::Failed) return;
  if (copy.record < 1 || copy.record >= static_cast<int>(damage_.size())) return;
  // A failed first copy means the record is read from the second, if at all; a failed
  // second copy waits for the user's word.
  if (copy.copy == 1) damage_[static_cast<std::size_t>(copy.record)] = RecordDamage::SecondCopy;
  lastFailed_ = copy.record;
}

void DamageAccount::answered(const Answer& answer) {
  if (answer.question != Question::TwoBadCopies || (answer.text != "y" && answer.text != "Y"))
    return;
  if (lastFailed_ >= 1) damage_[static_cast<std::size_t>(lastFailed_)] = RecordDamage::BothFailed;
}

RecordDamage DamageAccount::of(int record) const {
  if (record < 1 || record >= static_cast<int>(damage_.size())) return RecordDamage::None;
  return damage_[static_cast<std::size_t>(record)];
}

int DamageAccount::count(RecordDamage kind, int records) const {
  int n = 0;
  for (int record = 1; record <= records; ++record) n += of(record) == kind ? 1 : 0;
  return n;
}

std::string DamageAccount::clauses(int records) const {
  std::string report;
  for (const RecordDamage kind : {RecordDamage::SecondCopy, RecordDamage::BothFailed}) {
    std::string list;
    int count = 0;
    for (int record = 1; record <= records; ++record) {
      if (of(record) != kind) continue;
      if (count++ > 0) list += ", ";
      list += std::to_string(record);
    }
    if (count == 0) continue;
    report += "; ";
    report += damageText(kind);
    report += count == 1 ? ": record " : ": records ";
    report += list;
  }
  return report;
}

void RecordEvents::countRead(std::uint8_t first, std::uint8_t second, std::int64_t end) {
  if (observer_ != nullptr) observer_->countRead(CountRead{first, second, markStart_, end});
}

void RecordEvents::copyChecked(int record, int copy, std::span<const std::uint8_t> bytes,
                               std::uint8_t checkRead, std::uint8_t checkComputed,
                               CopyVerdict verdict, std::int64_t end) {
  CopyRead event;
  event.record = record;
  event.copy = copy;
  for (std::size_t k = 0; k < event.bytes.size() && k < bytes.size(); ++k)
    event.bytes[k] = bytes[k];
  event.checkRead = checkRead;
  event.checkComputed = checkComputed;
  event.verdict = verdict;
  event.start = markStart_;
  event.end = end;
  damage_.copyRead(event);
  if (observer_ != nullptr) observer_->copyRead(event);
}

void RecordEvents::passedOverCopy(int record, std::uint8_t checkRead, std::int64_t end) {
  CopyRead event;
  event.record = record;
  event.copy = 2;
  event.bytes = side_;
  event.checkRead = checkRead;
  event.checkComputed = tape::checkByteOf(side_);
  event.verdict = CopyVerdict::PassedOver;
  event.start = markStart_;
  event.end = end;
  observer_->copyRead(event);
}

void RecordEvents::answered(const Answer& answer) {
  damage_.answered(answer);
  if (observer_ != nullptr) observer_->answered(answer);
}

void RecordEvents::saved(const std::string& name, std::span<const std::uint8_t> file) {
  if (observer_ != nullptr) observer_->saved(FileSaved{name, file});
}

std::string askQuestion(State& s, Platform& io, Question question, std::string_view prompt) {
  settleSampleFields(s);  // the state is whole while the user decides
  s.events.asked(question);
  // The dialogue's own questions may be answered ahead; a key pressed during the scan is
  // no answer to a question that came up later.
  if (question != Question::RecordingName && question != Question::Waveform) io.discardTypeahead();
  std::string answer = io.askText(prompt);
  const bool duringScan = question != Question::RecordingName && question != Question::Waveform;
  s.events.answered(Answer{question, answer, io.inputEnded(), duringScan ? s.I : 0});
  return answer;
}

}  // namespace ddv
