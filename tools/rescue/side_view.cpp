#include "rescue/side_view.h"

#include <algorithm>
#include <cmath>

#include "rescue/text_report.h"

namespace ddv::rescue {
namespace {

// Readings of one take see a copy at the same place give or take the jitter of their
// filters: closer than this (seconds) and with the same check bytes, it is one copy.
constexpr double kSameCopy = 0.05;

ViewTake takeOf(const TakeInfo& info, int index, const std::vector<Reading>& readings) {
  ViewTake take;
  take.name = info.name;
  take.seconds = info.seconds();
  take.sameAs = info.sameAs;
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

// Every copy placed at each record, the readings of one take that saw it alike joined.
std::vector<std::vector<ViewCopy>> copiesByRecord(const Outcome& outcome, int records) {
  std::vector<std::vector<ViewCopy>> byRecord(static_cast<std::size_t>(records));
  const MergeResult& merge = outcome.merge;
  for (std::size_t r = 0; r < outcome.readings.size(); ++r) {
    if (!merge.used[r]) continue;
    const Reading& reading = outcome.readings[r];
    for (std::size_t c = 0; c < reading.copies.size(); ++c) {
      const Placement& place = merge.placements[r][c];
      if (!place.onGrid || place.record < 1 || place.record > records) continue;
      const CopySeen& seen = reading.copies[c];
      std::vector<ViewCopy>& copies = byRecord[static_cast<std::size_t>(place.record - 1)];
      auto same = std::find_if(copies.begin(), copies.end(), [&](const ViewCopy& v) {
        return v.take == reading.take && v.copy == place.copy && v.checkRead == seen.checkRead &&
               v.checkComputed == seen.checkComputed &&
               std::abs(v.startSeconds - seen.where.startSeconds) < kSameCopy;
      });
      if (same != copies.end()) {
        if (same->readings.find(reading.name) == std::string::npos)
          same->readings += ", " + reading.name;
        continue;
      }
      copies.push_back({reading.take, reading.name, place.copy, seen.where.startSeconds,
                        seen.where.endSeconds, seen.checkRead, seen.checkComputed});
    }
  }
  for (std::vector<ViewCopy>& copies : byRecord) {
    std::stable_sort(copies.begin(), copies.end(), [](const ViewCopy& a, const ViewCopy& b) {
      return a.take != b.take ? a.take < b.take : a.startSeconds < b.startSeconds;
    });
  }
  return byRecord;
}

// The stretch of each take its copies cover.
std::vector<ViewPlace> placesOf(const std::vector<ViewRecord>& records, int takes) {
  std::vector<ViewPlace> places;
  for (int t = 0; t < takes; ++t) {
    ViewPlace place{t, 0, 0};
    bool seen = false;
    for (const ViewRecord& record : records) {
      for (const ViewCopy& copy : record.copies) {
        if (copy.take != t) continue;
        place.startSeconds =
            seen ? std::min(place.startSeconds, copy.startSeconds) : copy.startSeconds;
        place.endSeconds = seen ? std::max(place.endSeconds, copy.endSeconds) : copy.endSeconds;
        seen = true;
      }
    }
    if (seen) places.push_back(place);
  }
  return places;
}

}  // namespace

std::string_view fileStateName(FileState state) {
  switch (state) {
    case FileState::kWhole:
      return "whole";
    case FileState::kIncomplete:
      return "incomplete";
    case FileState::kFragment:
      return "fragment";
  }
  return "?";
}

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
    takes += (t == 0 ? "" : ", ") + outcome.takes[t].name;
  }
  view.title = takes + " \u2192 " + settings.output;
  view.summary = summaryLine(settings, outcome);
  view.exitStatus = exitStatusOf(outcome);

  const MergeResult& merge = outcome.merge;
  if (!merge.anythingRead) return view;
  ViewFile file;
  file.number = 1;
  file.count = merge.count.count;
  file.countSource = merge.count.source;
  file.summary = merge.summary;
  if (outcome.written) file.output = settings.output;
  const int records = static_cast<int>(merge.records.size());
  std::vector<std::vector<ViewCopy>> copies = copiesByRecord(outcome, records);
  for (const RecordVerdict& verdict : merge.records) {
    ViewRecord record;
    record.number = verdict.number;
    record.status = verdict.status;
    record.copies = std::move(copies[static_cast<std::size_t>(verdict.number - 1)]);
    if (verdict.expected) {
      record.expectedTake = verdict.expectedTake;
      record.expectedStart = verdict.expected->startSeconds;
      record.expectedEnd = verdict.expected->endSeconds;
    }
    file.records.push_back(std::move(record));
  }
  file.places = placesOf(file.records, static_cast<int>(view.takes.size()));
  // No count byte read on any take: the takes hold the middle or end of a file only.
  const Summary& s = merge.summary;
  if (merge.count.source == CountSource::kRecordsSeen) {
    file.state = FileState::kFragment;
  } else if (s.conflict + s.unverified + s.missing == 0) {
    file.state = FileState::kWhole;
  }
  view.files.push_back(std::move(file));
  return view;
}

}  // namespace ddv::rescue
