#include "run/record_events.h"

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

std::string_view damageText(RecordRead read) {
  switch (read) {
    case RecordRead::NotYet:
    case RecordRead::FirstCopy:
      return {};
    case RecordRead::SecondCopy:
      return "read from the second copy";
    case RecordRead::BothFailed:
      return "both copies failed, saved as read";
  }
  return {};
}

void RecordReads::copyRead(const CopyRead& copy) {
  if (copy.record < 1 || copy.record >= static_cast<int>(reads_.size())) return;
  RecordRead& read = reads_[static_cast<std::size_t>(copy.record)];
  switch (copy.verdict) {
    case CopyVerdict::Taken:
      read = copy.copy == 1 ? RecordRead::FirstCopy : RecordRead::SecondCopy;
      afterBreak_[static_cast<std::size_t>(copy.record)] = copy.afterBreak;
      break;
    case CopyVerdict::Failed:
      // A failed first copy leaves the record to its second; a failed second is the end of
      // the record unless the user goes on.
      if (copy.copy == 2) read = RecordRead::BothFailed;
      break;
    case CopyVerdict::PassedOver:
      break;
  }
}

RecordRead RecordReads::of(int record) const {
  if (record < 1 || record >= static_cast<int>(reads_.size())) return RecordRead::NotYet;
  return reads_[static_cast<std::size_t>(record)];
}

bool RecordReads::afterBreak(int record) const {
  if (record < 1 || record >= static_cast<int>(afterBreak_.size())) return false;
  return afterBreak_[static_cast<std::size_t>(record)];
}

int RecordReads::afterBreaks(int records) const {
  int n = 0;
  for (int record = 1; record <= records; ++record) n += afterBreak(record) ? 1 : 0;
  return n;
}

int RecordReads::count(RecordRead read, int records) const {
  int n = 0;
  for (int record = 1; record <= records; ++record) n += of(record) == read ? 1 : 0;
  return n;
}

std::string RecordReads::damageClauses(int records) const {
  // The clauses in their order, each with the records it names.
  constexpr std::string_view kAfterBreak =
      "read after a break in the recording, its bytes may be another record's";
  const auto named = [&](int record, std::size_t clause) {
    const bool broken = afterBreak(record);
    switch (clause) {
      case 0:
        return !broken && of(record) == RecordRead::SecondCopy;
      case 1:
        return broken && of(record) != RecordRead::BothFailed;
      default:
        return of(record) == RecordRead::BothFailed;
    }
  };
  const std::string_view texts[] = {damageText(RecordRead::SecondCopy), kAfterBreak,
                                    damageText(RecordRead::BothFailed)};
  std::string report;
  for (std::size_t clause = 0; clause < std::size(texts); ++clause) {
    std::string list;
    int count = 0;
    for (int record = 1; record <= records; ++record) {
      if (!named(record, clause)) continue;
      if (count++ > 0) list += ", ";
      list += std::to_string(record);
    }
    if (count == 0) continue;
    report += "; ";
    report += texts[clause];
    report += count == 1 ? ": record " : ": records ";
    report += list;
  }
  return report;
}

const CopyRead& RecordEvents::copyChecked(int record, int copy, std::span<const std::uint8_t> bytes,
                                          std::uint8_t checkRead, std::uint8_t checkComputed,
                                          CopyVerdict verdict, std::int64_t end, float bitLength) {
  CopyRead& event = copy_;
  event.record = record;
  event.copy = copy;
  event.bytes = {};
  for (std::size_t k = 0; k < event.bytes.size() && k < bytes.size(); ++k)
    event.bytes[k] = bytes[k];
  event.checkRead = checkRead;
  event.checkComputed = checkComputed;
  event.verdict = verdict;
  event.start = markStart_;
  event.end = end;
  // A copy follows the one before it (or the count) after a gap of zero bytes; one that
  // begins more than two bytes' worth later than that came after a break. (A cut inside a
  // copy that fails makes it end where the next copy's bytes were: the copy found next
  // begins far later than a gap.)
  const double gap = static_cast<double>(tape::kCopyGapBytes + kBreakSlackBytes) * 8 * bitLength;
  event.afterBreak =
      lastEnd_ > 0 && bitLength > 0 && static_cast<double>(markStart_ - lastEnd_) > gap;
  lastEnd_ = end;
  reads_.copyRead(event);
  return event;
}

const CopyRead& RecordEvents::passedOverCopy(int record, std::uint8_t checkRead, std::int64_t end) {
  CopyRead& event = copy_;
  event.record = record;
  event.copy = 2;
  event.bytes = side_;
  event.checkRead = checkRead;
  event.checkComputed = tape::checkByteOf(side_);
  event.verdict = CopyVerdict::PassedOver;
  event.start = markStart_;
  event.end = end;
  return event;
}

}  // namespace ddv
