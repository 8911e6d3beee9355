/*
 * Turns the rescue's outcome into the plain values the page is drawn from. Each take becomes a
 * timeline entry, and each tape file becomes its places on the takes plus one entry per record.
 * For a record, the copies that several readings of a take saw alike are joined first; the
 * differences between the remaining copies then mark its disputed bytes. Records that need a
 * closer look, or were asked for, also get the signal kept under their copies. Takes are referred
 * to by index throughout, so the view lists them in the outcome's order.
 */
#include "rescue/side_view.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "rescue/text_report.h"

namespace ddv::rescue {
namespace {

// Readings of one take see a copy at the same place give or take the jitter of their
// filters: closer than this (seconds) and with the same check bytes, it is one copy.
constexpr double kSameCopy = 0.05;
// Copies shown close per record: the one saved and one more (the page stays small).
constexpr std::size_t kMostSignals = 2;

ViewTake takeOf(const TakeInfo& info, int index, const std::vector<Reading>& readings) {
  ViewTake take;
  take.name = info.name;
  take.seconds = info.seconds();
  take.sameAs = info.sameAs;
  take.size = info.size;
  take.sha256 = info.sha256;
  take.provenance = info.provenance;
  // A take that could not be read, or that repeats an earlier one, has no deck measured and keeps
  // the default.
  take.read = !info.unreadable && info.sameAs.empty();
  if (take.read) take.deck = deckOfTake(readings, index);
  for (const Reading& reading : readings)
    if (reading.take == index) take.readings.push_back(reading.name);
  // The first prepared reading (prep's defaults) shows the take as prep saw it.
  for (const Reading& reading : readings) {
    // The first reading of this take that has peaks supplies both the level curve and the tape
    // stretches, so the two belong together.
    if (reading.take != index || reading.peaks.empty()) continue;
    take.peaks = reading.peaks;
    take.secondsPerPeak = reading.secondsPerPeak;
    for (const Span& span : reading.tape)
      take.tape.emplace_back(span.startSeconds, span.endSeconds);
    break;
  }
  return take;
}

// Every copy placed at each record of a file, the readings of one take that saw it alike
// joined.
std::vector<std::vector<ViewCopy>> copiesByRecord(const SideFile& file, int records) {
  std::vector<std::vector<ViewCopy>> byRecord(static_cast<std::size_t>(records));
  const MergeResult& merge = file.merge;
  for (std::size_t r = 0; r < file.pieces.size(); ++r) {
    // The size test comes first: a piece beyond the end of `used` counts as unused and its
    // placements are never looked up.
    if (r >= merge.used.size() || !merge.used[r]) continue;
    const Reading& piece = file.pieces[r];
    for (std::size_t c = 0; c < piece.copies.size(); ++c) {
      const Placement& place = merge.placements[r][c];
      // Only copies on the grid with a record number from 1 to `records` have a slot; the index
      // below relies on it.
      if (!place.onGrid || place.record < 1 || place.record > records) continue;
      const CopySeen& seen = piece.copies[c];
      std::vector<ViewCopy>& copies = byRecord[static_cast<std::size_t>(place.record - 1)];
      // The start is compared with that of the first reading joined, which the entry keeps. With
      // starts at 10.00, 10.04 and 10.08 s the second joins the first, but the third, 0.08 s away,
      // gets an entry of its own.
      auto same = std::find_if(copies.begin(), copies.end(), [&](const ViewCopy& v) {
        return v.take == piece.take && v.copy == place.copy && v.checkRead == seen.checkRead &&
               v.checkComputed == seen.checkComputed && v.bytes == seen.bytes &&
               std::abs(v.startSeconds - seen.where.startSeconds) < kSameCopy;
      });
      if (same != copies.end()) {
        if (same->readings.find(piece.name) == std::string::npos)
          same->readings += ", " + piece.name;
        continue;
      }
      copies.push_back({piece.take, piece.name, place.copy, seen.where.startSeconds,
                        seen.where.endSeconds, seen.checkRead, seen.checkComputed, seen.bytes});
    }
  }
  for (std::vector<ViewCopy>& copies : byRecord) {
    // Copies of one take with equal starts stay in the order of their pieces.
    std::stable_sort(copies.begin(), copies.end(), [](const ViewCopy& a, const ViewCopy& b) {
      return a.take != b.take ? a.take < b.take : a.startSeconds < b.startSeconds;
    });
  }
  return byRecord;
}

// The signal the reading of piece `p` kept under `copy`, if it kept one.
const CopySignal* signalOf(const Outcome& outcome, const SideFile& side, std::size_t p,
                           const CopySeen& copy) {
  // Signals are looked up in the outcome's reading, not in the piece cut from it, and matched by
  // exact start sample. The pointer returned leads into the outcome, so it holds only while the
  // outcome is unchanged.
  const auto r = static_cast<std::size_t>(side.pieceReading[p]);
  if (r >= outcome.readings.size()) return nullptr;
  for (const CopySignal& signal : outcome.readings[r].signals)
    if (signal.startSample == copy.where.startSample) return &signal;
  return nullptr;
}

// The copies of a record that failed (of one `asked` for, any), with their signal: the one
// its value was saved from first, then one reading's of each other copy on the tapes.
std::vector<ViewSignal> signalsOf(const Outcome& outcome, const SideFile& side,
                                  const RecordVerdict& verdict, bool asked) {
  std::vector<ViewSignal> shown;
  std::set<std::pair<int, int>> tapeCopies;
  const MergeResult& merge = side.merge;
  auto add = [&](std::size_t p, std::size_t c, bool source) {
    const Reading& piece = side.pieces[p];
    const CopySeen& copy = piece.copies[c];
    const Placement& place = merge.placements[p][c];
    if (shown.size() >= kMostSignals || (copy.passes() && !asked)) return;
    const CopySignal* signal = signalOf(outcome, side, p, copy);
    // The signal is looked for before the tape copy is claimed, so a reading that kept none does
    // not stop a later reading of the same copy from being shown.
    if (signal == nullptr || !tapeCopies.emplace(piece.take, place.copy).second) return;
    ViewSignal view;
    view.take = piece.take;
    view.reading = piece.name;
    view.copy = place.copy;
    view.source = source;
    view.startSeconds = copy.where.startSeconds;
    view.endSeconds = copy.where.endSeconds;
    view.checkRead = copy.checkRead;
    view.checkComputed = copy.checkComputed;
    view.signal = *signal;
    for (const FileInTake& in : side.takes) {
      if (in.take != piece.take) continue;
      for (const double at : in.breaks)
        if (at >= view.startSeconds && at <= view.endSeconds) view.breaks.push_back(at);
    }
    shown.push_back(std::move(view));
  };
  // Added ahead of the rest so that the limit cannot crowd it out. When the loop below meets it
  // again, its take and copy number are already claimed and it is turned away.
  if (verdict.source) {
    add(static_cast<std::size_t>(verdict.source->reading),
        static_cast<std::size_t>(verdict.source->copy), true);
  }
  for (std::size_t p = 0; p < side.pieces.size(); ++p) {
    if (p >= merge.used.size() || !merge.used[p]) continue;
    for (std::size_t c = 0; c < side.pieces[p].copies.size(); ++c) {
      const Placement& place = merge.placements[p][c];
      if (place.onGrid && place.record == verdict.number) add(p, c, false);
    }
  }
  return shown;
}

ViewFile fileOf(const Outcome& outcome, const SideFile& side,
                const std::vector<RecordAddress>& asked) {
  ViewFile file;
  file.lines = recordLines(outcome, side);
  file.number = side.number;
  file.status = side.status;
  file.fromEnd = side.fromEnd;
  // Left empty unless the file was really written, even when a name had been chosen for it.
  if (side.written) file.output = side.outputName;
  const MergeResult& merge = side.merge;
  file.count = merge.count.count;
  file.countSource = merge.count.source;
  file.summary = merge.summary;
  for (const FileInTake& in : side.takes) {
    file.places.push_back({in.take, in.where.startSeconds, in.where.endSeconds, in.counted,
                           speedOfFile(side, in.take), levelOfFile(outcome.readings, in),
                           in.breaks});
  }
  const int records = static_cast<int>(merge.records.size());
  std::vector<std::vector<ViewCopy>> copies = copiesByRecord(side, records);
  for (const RecordVerdict& verdict : merge.records) {
    ViewRecord record;
    record.number = verdict.number;
    record.status = verdict.status;
    record.confidence = verdict.confidence;
    // Moved, not copied: each record's list can be taken once, and the verdict's number must lie
    // from 1 to the count of records.
    record.copies = std::move(copies[static_cast<std::size_t>(verdict.number - 1)]);
    record.saved = verdict.bytes;
    // Comparing with the first copy is enough, since copies that disagree cannot all equal it:
    // values 5, 5, 7 at one byte mark it through the third. With one copy or none, nothing is
    // disputed.
    for (const ViewCopy& copy : record.copies) {
      const ViewCopy& first = record.copies.front();
      for (std::size_t i = 0; i < copy.bytes.size(); ++i)
        record.disputed[i] = record.disputed[i] || copy.bytes[i] != first.bytes[i];
      record.disputed[kRecordBytes] =
          record.disputed[kRecordBytes] || copy.checkRead != first.checkRead;
    }
    record.line = recordLine(outcome, side, verdict);
    // Matched by file number and the verdict's own record number, which is also how a fragment
    // numbered from its end is addressed here.
    record.asked = std::find(asked.begin(), asked.end(),
                             RecordAddress{side.number, verdict.number}) != asked.end();
    record.close = !record.line.empty() || record.asked;
    // Signals are gathered only for records drawn close; the others keep an empty list.
    if (record.close) record.signals = signalsOf(outcome, side, verdict, record.asked);
    // Without an expected place the take stays -1, which tells the page there is nowhere to point.
    if (verdict.expected) {
      record.expectedTake = verdict.expectedTake;
      record.expectedStart = verdict.expected->startSeconds;
      record.expectedEnd = verdict.expected->endSeconds;
    }
    file.records.push_back(std::move(record));
  }
  return file;
}

}  // namespace

std::string exitStatusWords(int status) {
  switch (status) {
    case kExitDone:
      return "every record verified";
    case kExitIncomplete:
      return "written, but some records are not verified";
    case kExitNothing:
      return "nothing recovered, no file written";
    // Any status other than the three named above gets these words.
    default:
      return "a take could not be read or an output not written";
  }
}

SideView sideViewOf(const Settings& settings, const Outcome& outcome) {
  SideView view;
  std::string takes;
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    // Unread and repeated takes are listed too: leaving one out would shift the indexes that
    // copies, signals and places hold.
    view.takes.push_back(takeOf(outcome.takes[t], static_cast<int>(t), outcome.readings));
    takes += (t == 0 ? "" : ", ") + outcome.takes[t].name;
  }
  // Takes A and B rescued into X give "A, B → X".
  view.title = takes + " \u2192 " + settings.output;
  view.runDate = outcome.runDate;
  view.commandLine = settings.commandLine;
  view.summary = summaryLines(settings, outcome);
  view.exitStatus = exitStatusOf(outcome);
  for (const SideFile& file : outcome.side.files)
    view.files.push_back(fileOf(outcome, file, settings.closeViews));
  return view;
}

}  // namespace ddv::rescue
