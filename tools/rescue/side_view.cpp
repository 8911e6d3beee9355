/*
 * Flattens a finished rescue outcome into plain values that a page can be drawn from. Control
 * starts in sideViewOf, which turns each take into a timeline and each tape file into records with
 * their copies, taking the wording from the text report so that page and terminal agree. Takes are
 * referred to by their index in the outcome throughout, so the view keeps their order. The outcome
 * is only read, and must already carry its verdicts and written flags.
 */
#include "rescue/side_view.h"

#include <algorithm>
#include <cmath>

#include "rescue/text_report.h"

namespace ddv::rescue {
namespace {

// Readings of one take see a copy at the same place give or take the jitter of their
// filters: closer than this (seconds) and with the same check bytes, it is one copy.
constexpr double kSameCopy = 0.05;

// Gathers the names of the readings whose take equals `index`, then copies levels and tape
// stretches from the first of them that has peaks. When none has, the peaks stay empty and
// secondsPerPeak stays 0.
ViewTake takeOf(const TakeInfo& info, int index, const std::vector<Reading>& readings) {
  ViewTake take;
  take.name = info.name;
  take.seconds = info.seconds();
  take.sameAs = info.sameAs;
  for (const Reading& reading : readings)
    if (reading.take == index) take.readings.push_back(reading.name);
  // The first prepared reading (prep's defaults) shows the take as prep saw it.
  for (const Reading& reading : readings) {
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
    // A piece the merge did not use, or has no entry for, adds no copies. This test must come
    // before placements[r] is read.
    if (r >= merge.used.size() || !merge.used[r]) continue;
    const Reading& piece = file.pieces[r];
    for (std::size_t c = 0; c < piece.copies.size(); ++c) {
      const Placement& place = merge.placements[r][c];
      // Records count from 1 and slots from 0, so a number outside 1 to `records` would index past
      // byRecord. With 12 records, record 12 goes to slot 11 and record 13 is dropped.
      if (!place.onGrid || place.record < 1 || place.record > records) continue;
      const CopySeen& seen = piece.copies[c];
      std::vector<ViewCopy>& copies = byRecord[static_cast<std::size_t>(place.record - 1)];
      // The start is compared with that of the reading that first saw the copy, so small offsets
      // do not add up. With a copy held at 73.41 s, a sighting at 73.43 s joins it and one at
      // 73.47 s becomes a copy of its own. The first reading's start and end are the ones kept.
      auto same = std::find_if(copies.begin(), copies.end(), [&](const ViewCopy& v) {
        return v.take == piece.take && v.copy == place.copy && v.checkRead == seen.checkRead &&
               v.checkComputed == seen.checkComputed &&
               std::abs(v.startSeconds - seen.where.startSeconds) < kSameCopy;
      });
      if (same != copies.end()) {
        if (same->readings.find(piece.name) == std::string::npos)
          same->readings += ", " + piece.name;
        continue;
      }
      copies.push_back({piece.take, piece.name, place.copy, seen.where.startSeconds,
                        seen.where.endSeconds, seen.checkRead, seen.checkComputed});
    }
  }
  for (std::vector<ViewCopy>& copies : byRecord) {
    // Copies arrive piece by piece, so they are put in order of take, then of place on the tape.
    std::stable_sort(copies.begin(), copies.end(), [](const ViewCopy& a, const ViewCopy& b) {
      return a.take != b.take ? a.take < b.take : a.startSeconds < b.startSeconds;
    });
  }
  return byRecord;
}

ViewFile fileOf(const Outcome& outcome, const SideFile& side) {
  ViewFile file;
  file.lines = recordLines(outcome, side);
  file.number = side.number;
  file.status = side.status;
  // A name may be set for a file that was not written, so the flag decides whether the page gets
  // one.
  if (side.written) file.output = side.outputName;
  const MergeResult& merge = side.merge;
  file.count = merge.count.count;
  file.countSource = merge.count.source;
  file.summary = merge.summary;
  for (const FileInTake& in : side.takes)
    file.places.push_back({in.take, in.where.startSeconds, in.where.endSeconds, in.counted});
  const int records = static_cast<int>(merge.records.size());
  std::vector<std::vector<ViewCopy>> copies = copiesByRecord(side, records);
  for (const RecordVerdict& verdict : merge.records) {
    ViewRecord record;
    record.number = verdict.number;
    record.status = verdict.status;
    // Moving empties the slot, which relies on each record number occurring once and lying within
    // 1 to the number of records.
    record.copies = std::move(copies[static_cast<std::size_t>(verdict.number - 1)]);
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
    default:
      return "a take could not be read or an output not written";
  }
}

SideView sideViewOf(const Settings& settings, const Outcome& outcome) {
  SideView view;
  std::string takes;
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    view.takes.push_back(takeOf(outcome.takes[t], static_cast<int>(t), outcome.readings));
    // Takes are joined with commas, giving a title such as "a.wav, b.wav → out".
    takes += (t == 0 ? "" : ", ") + outcome.takes[t].name;
  }
  view.title = takes + " \u2192 " + settings.output;
  view.summary = summaryLines(settings, outcome);
  view.exitStatus = exitStatusOf(outcome);
  for (const SideFile& file : outcome.side.files) view.files.push_back(fileOf(outcome, file));
  return view;
}

}  // namespace ddv::rescue
