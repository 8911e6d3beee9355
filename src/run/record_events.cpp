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

int RecordReads::count(RecordRead read, int records) const {
  int n = 0;
  for (int record = 1; record <= records; ++record) n += of(record) == read ? 1 : 0;
  return n;
}

std::string RecordReads::damageClauses(int records) const {
  std::string report;
  for (const RecordRead kind : {RecordRead::SecondCopy, RecordRead::BothFailed}) {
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

const CopyRead& RecordEvents::copyChecked(int record, int copy, std::span<const std::uint8_t> bytes,
                                          std::uint8_t checkRead, std::uint8_t checkComputed,
                                          CopyVerdict verdict, std::int64_t end) {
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
