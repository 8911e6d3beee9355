#include "rescue/side.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "rescue/placement.h"

namespace ddv::rescue {

std::string_view fileStatusName(FileStatus status) {
  switch (status) {
    case FileStatus::kWhole:
      return "whole";
    case FileStatus::kIncomplete:
      return "incomplete";
    case FileStatus::kFragment:
      break;
  }
  return "fragment";
}

FileStatus statusOf(const SideFile& file) {
  const bool counted = std::any_of(file.pieces.begin(), file.pieces.end(),
                                   [](const Reading& piece) { return piece.count.has_value(); });
  if (!counted) return FileStatus::kFragment;
  const Summary& s = file.merge.summary;
  return file.merge.anythingRead && s.conflict + s.unverified + s.missing == 0
             ? FileStatus::kWhole
             : FileStatus::kIncomplete;
}

namespace {

// Copies of a fragment that pass their check: fewer than two are as likely framed from
// hiss by chance (one in 256 does pass) as from the tape.
constexpr int kFragmentPassing = 2;

// Two counts of one take's readings at most this far apart are the same tape file's.
constexpr double kSameCountSeconds = 1.0;

int passingCopies(const Reading& piece) {
  return static_cast<int>(std::count_if(piece.copies.begin(), piece.copies.end(),
                                        [](const CopySeen& c) { return c.passes(); }));
}

Reading emptyPiece(const Reading& whole) {
  Reading piece;
  piece.take = whole.take;
  piece.name = whole.name;
  piece.sampleRate = whole.sampleRate;
  piece.takeSamples = whole.takeSamples;
  return piece;
}

// A fragment's copies, relabelled by their places on the tape's grid from 0 (record 1
// copy 1 for the first place): its true record numbers are found by matching.
void labelFragment(Reading& piece) {
  const std::vector<Placement> places = placeCopies(piece);
  std::vector<CopySeen> kept;
  for (std::size_t c = 0; c < piece.copies.size(); ++c) {
    if (!places[c].onGrid) continue;
    CopySeen copy = piece.copies[c];
    copy.record = places[c].record;
    copy.copy = places[c].copy;
    kept.push_back(copy);
  }
  piece.copies = std::move(kept);
}

int slotOf(const CopySeen& copy) { return (copy.record - 1) * 2 + copy.copy - 1; }

void shiftSlots(Reading& piece, int by) {
  for (CopySeen& copy : piece.copies) {
    const int slot = slotOf(copy) + by;
    copy.record = slot / 2 + 1;
    copy.copy = slot % 2 + 1;
  }
}

// A tape file as one take holds it: what every reading of the take saw of it.
struct TakeFile {
  int take = 0;
  bool counted = false;
  double at = 0;  // seconds: its count, or a fragment's first copy
  std::vector<Reading> pieces;
  std::vector<int> readings;
};

// The bytes of every record verified among `pieces`, by record number.
std::map<int, RecordBytes> verifiedRecords(const std::vector<Reading>& pieces) {
  std::map<int, RecordBytes> verified;
  if (pieces.empty()) return verified;
  const MergeResult merge = mergeReadings(pieces, std::nullopt);
  for (const RecordVerdict& v : merge.records) {
    if (v.status == Status::kVerified) verified[v.number] = v.bytes;
  }
  return verified;
}

struct Match {
  int score = 0;  // passing copies whose bytes are the group's record at their place
  int shift = 0;  // slots to add to the fragment's labels
};

// How well the passing copies of `fragment` fit the records `known` when shifted by some
// number of slots: the best shift. Every candidate shift comes from a copy whose bytes are
// a known record's.
Match bestShift(const std::vector<Reading>& fragment, const std::map<int, RecordBytes>& known,
                bool fragmentFirst) {
  std::map<RecordBytes, std::vector<int>> recordsOf;
  for (const auto& [number, bytes] : known) recordsOf[bytes].push_back(number);
  std::set<int> shifts;
  for (const Reading& piece : fragment) {
    for (const CopySeen& copy : piece.copies) {
      if (!copy.passes()) continue;
      const auto found = recordsOf.find(copy.bytes);
      if (found == recordsOf.end()) continue;
      for (int number : found->second) {
        shifts.insert(2 * (number - 1) - slotOf(copy));
        shifts.insert(2 * (number - 1) + 1 - slotOf(copy));
      }
    }
  }
  Match best;
  for (int shift : shifts) {
    // A fragment of a counted file cannot begin before its first record.
    int score = 0;
    bool fits = true;
    for (const Reading& piece : fragment) {
      for (const CopySeen& copy : piece.copies) {
        const int slot = slotOf(copy) + shift;
        if (slot < 0 && fragmentFirst) fits = false;
        if (!copy.passes() || slot < 0) continue;
        const auto at = known.find(slot / 2 + 1);
        if (at == known.end()) continue;
        score += at->second == copy.bytes ? 1 : -1;
      }
    }
    if (fits && score > best.score) best = {score, shift};
  }
  return best;
}

// How well two counted files agree: records verified in both with the same bytes, less
// those with other bytes.
int agreement(const std::map<int, RecordBytes>& a, const std::map<int, RecordBytes>& b) {
  int score = 0;
  for (const auto& [number, bytes] : a) {
    const auto other = b.find(number);
    if (other != b.end()) score += other->second == bytes ? 1 : -1;
  }
  return score;
}

// A tape file on the side while the takes are matched.
struct Group {
  std::vector<TakeFile> seen;
  bool counted() const {
    return std::any_of(seen.begin(), seen.end(), [](const TakeFile& t) { return t.counted; });
  }
  std::vector<Reading> pieces() const {
    std::vector<Reading> all;
    for (const TakeFile& t : seen) all.insert(all.end(), t.pieces.begin(), t.pieces.end());
    return all;
  }
};

// One reading cut at its own counts: the copies before the first, and a piece per count
// with the copies up to the next (counts framed from a click or hiss left out).
struct ReadingCut {
  Reading first;
  std::vector<Reading> counted;
};

ReadingCut cutAtCounts(const Reading& whole) {
  ReadingCut cut{emptyPiece(whole), {}};
  std::size_t c = 0;
  const double firstCount =
      whole.counts.empty() ? whole.takeSamples + 1 : whole.counts.front().startSample;
  for (; c < whole.copies.size() && whole.copies[c].where.startSample < firstCount; ++c)
    cut.first.copies.push_back(whole.copies[c]);
  for (std::size_t k = 0; k < whole.counts.size(); ++k) {
    Reading piece = emptyPiece(whole);
    piece.count = whole.counts[k];
    const double end =
        k + 1 < whole.counts.size() ? whole.counts[k + 1].startSample : whole.takeSamples + 1;
    for (; c < whole.copies.size() && whole.copies[c].where.startSample < end; ++c)
      piece.copies.push_back(whole.copies[c]);
    // A count with nothing after it, or one no copy bears out, was framed from a click
    // or hiss.
    if (!foundTape(piece) || (piece.copies.empty() && piece.count->first > 0)) continue;
    cut.counted.push_back(std::move(piece));
  }
  return cut;
}

// Keeps the copies that start before `seconds`.
void keepBefore(Reading& piece, double seconds) {
  std::erase_if(piece.copies,
                [&](const CopySeen& copy) { return copy.where.startSeconds >= seconds; });
}

// The files one take holds, in order: its readings' pieces gathered by where they lie.
// Every reading is cut where any reading of the take found a file's count: a reading that
// missed a count (hiss, a weak leader) would otherwise take the next file's copies for its
// own, or the copies of every file for one fragment before its first count.
std::vector<TakeFile> filesOfTake(int take, const std::vector<Reading>& readings) {
  std::vector<ReadingCut> cuts(readings.size());
  std::vector<double> starts;  // seconds: where the take's counted files begin
  for (std::size_t r = 0; r < readings.size(); ++r) {
    if (readings[r].take != take) continue;
    cuts[r] = cutAtCounts(readings[r]);
    for (const Reading& piece : cuts[r].counted) {
      const double at = piece.count->startSeconds;
      if (std::none_of(starts.begin(), starts.end(),
                       [&](double s) { return std::fabs(s - at) <= kSameCountSeconds; }))
        starts.push_back(at);
    }
  }
  std::sort(starts.begin(), starts.end());
  // The next file's start after a count at `at`.
  const auto nextStart = [&](double at) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), at + kSameCountSeconds);
    return next == starts.end() ? HUGE_VAL : *next;
  };

  std::vector<TakeFile> files;
  std::optional<TakeFile> fragment;
  for (std::size_t r = 0; r < readings.size(); ++r) {
    if (readings[r].take != take) continue;
    Reading& first = cuts[r].first;
    if (!starts.empty()) keepBefore(first, starts.front());
    if (passingCopies(first) >= kFragmentPassing) labelFragment(first);
    if (passingCopies(first) >= kFragmentPassing) {
      if (!fragment) {
        fragment = TakeFile{take, false, first.copies.front().where.startSeconds, {}, {}};
      }
      fragment->pieces.push_back(first);
      fragment->readings.push_back(static_cast<int>(r));
    }
    for (Reading& piece : cuts[r].counted) {
      const double at = piece.count->startSeconds;
      keepBefore(piece, nextStart(at));
      auto same = std::find_if(files.begin(), files.end(), [&](const TakeFile& f) {
        return std::fabs(f.at - at) <= kSameCountSeconds;
      });
      if (same == files.end()) {
        files.push_back(TakeFile{take, true, at, {}, {}});
        same = files.end() - 1;
      }
      same->pieces.push_back(std::move(piece));
      same->readings.push_back(static_cast<int>(r));
    }
  }
  std::sort(files.begin(), files.end(),
            [](const TakeFile& a, const TakeFile& b) { return a.at < b.at; });
  if (fragment) {
    // The readings' fragments begin at other copies: their places from the earliest one's.
    double t0 = fragment->at;
    for (const Reading& p : fragment->pieces)
      t0 = std::min(t0, p.copies.front().where.startSeconds);
    for (Reading& p : fragment->pieces) {
      const double pitch = copyPitch(p.copies) / p.sampleRate;
      if (pitch > 0)
        shiftSlots(
            p, static_cast<int>(std::lround((p.copies.front().where.startSeconds - t0) / pitch)));
    }
    fragment->at = t0;
    files.insert(files.begin(), *fragment);
  }
  return files;
}

// Adds a take's file to a group, aligning fragments by content; false when they do not fit.
bool joins(Group& group, TakeFile& file) {
  const std::vector<Reading> groupPieces = group.pieces();
  if (group.counted() && file.counted) {
    return agreement(verifiedRecords(groupPieces), verifiedRecords(file.pieces)) > 0;
  }
  if (group.counted() && !file.counted) {
    const Match m = bestShift(file.pieces, verifiedRecords(groupPieces), true);
    if (m.score <= 0) return false;
    for (Reading& p : file.pieces) shiftSlots(p, m.shift);
    return true;
  }
  if (!group.counted() && file.counted) {
    const Match m = bestShift(groupPieces, verifiedRecords(file.pieces), true);
    if (m.score <= 0) return false;
    for (TakeFile& t : group.seen) {
      for (Reading& p : t.pieces) shiftSlots(p, m.shift);
    }
    return true;
  }
  // Two fragments: the later one's labels moved onto the earlier one's; then both so that
  // the first place is 0.
  const Match m = bestShift(file.pieces, verifiedRecords(groupPieces), false);
  if (m.score <= 0) return false;
  for (Reading& p : file.pieces) shiftSlots(p, m.shift);
  int lowest = 0;
  for (const Reading& p : groupPieces)
    for (const CopySeen& c : p.copies) lowest = std::min(lowest, slotOf(c));
  for (const Reading& p : file.pieces)
    for (const CopySeen& c : p.copies) lowest = std::min(lowest, slotOf(c));
  if (lowest < 0) {
    for (TakeFile& t : group.seen)
      for (Reading& p : t.pieces) shiftSlots(p, -lowest);
    for (Reading& p : file.pieces) shiftSlots(p, -lowest);
  }
  return true;
}

// A count read with both bytes alike (or given) is the file's own. Otherwise (a tie of the
// count bytes, noise, a fragment) the records after the last one with a passing copy whose
// copies are not alike were framed from what follows the file on the tape (hiss, silence,
// the next leader): missing.
void markPastEnd(MergeResult& merge) {
  if (merge.count.source == CountSource::kAgreed || merge.count.source == CountSource::kGiven)
    return;
  int lastPassing = 0;
  for (const RecordVerdict& v : merge.records) {
    if (v.status == Status::kVerified || v.status == Status::kConflict) lastPassing = v.number;
  }
  bool past = true;
  for (auto v = merge.records.rbegin(); v != merge.records.rend() && v->number > lastPassing; ++v) {
    if (v->status == Status::kUnverified && v->copiesAlike) past = false;
    if (!past || (v->status != Status::kUnverified && v->status != Status::kMissing)) continue;
    if (v->status == Status::kUnverified) {
      --merge.summary.unverified;
      ++merge.summary.missing;
    }
    RecordVerdict missing;
    missing.number = v->number;
    missing.pastEnd = true;
    *v = missing;
  }
  // Without a count the file is as long as its records seen: those past its end go.
  if (merge.count.source == CountSource::kRecordsSeen) {
    while (!merge.records.empty() && merge.records.back().pastEnd) {
      merge.records.pop_back();
      --merge.summary.missing;
    }
    merge.count.count = static_cast<int>(merge.records.size());
  }
}

Span spanOf(const std::vector<Reading>& pieces, int take) {
  Span span;
  bool any = false;
  for (const Reading& p : pieces) {
    if (p.take != take) continue;
    double start = p.count ? p.count->startSample : p.copies.front().where.startSample;
    double end = p.count ? p.count->endSample : start;
    for (const CopySeen& c : p.copies) {
      if (c.passes()) end = std::max(end, c.where.endSample);
    }
    if (!any || start < span.startSample) span.startSample = start;
    if (!any || end > span.endSample) span.endSample = end;
    any = true;
    span.startSeconds = span.startSample / p.sampleRate;
    span.endSeconds = span.endSample / p.sampleRate;
  }
  return span;
}

}  // namespace

Side findFiles(const std::vector<Reading>& readings, int takes, std::optional<int> givenCount) {
  std::vector<Group> groups;
  for (int take = 0; take < takes; ++take) {
    // Each file joins the first group after the one the take's previous file joined, so
    // that files keep their order; one that joins none is put before the next that does
    // (after every group when none does).
    std::vector<Group> merged;
    std::vector<TakeFile> pending;
    std::size_t next = 0;
    for (TakeFile& file : filesOfTake(take, readings)) {
      std::size_t joined = next;
      while (joined < groups.size() && !joins(groups[joined], file)) ++joined;
      if (joined == groups.size()) {
        pending.push_back(std::move(file));
        continue;
      }
      while (next < joined) merged.push_back(std::move(groups[next++]));
      for (TakeFile& alone : pending) merged.push_back(Group{{std::move(alone)}});
      pending.clear();
      groups[joined].seen.push_back(std::move(file));
      merged.push_back(std::move(groups[next++]));
    }
    while (next < groups.size()) merged.push_back(std::move(groups[next++]));
    for (TakeFile& alone : pending) merged.push_back(Group{{std::move(alone)}});
    groups = std::move(merged);
  }

  Side side;
  for (const Group& group : groups) {
    SideFile file;
    file.number = static_cast<int>(side.files.size() + 1);
    for (const TakeFile& t : group.seen) {
      file.pieces.insert(file.pieces.end(), t.pieces.begin(), t.pieces.end());
      file.pieceReading.insert(file.pieceReading.end(), t.readings.begin(), t.readings.end());
    }
    file.merge = mergeReadings(file.pieces, groups.size() == 1 ? givenCount : std::nullopt);
    markPastEnd(file.merge);
    std::set<int> takesHolding;
    for (const TakeFile& t : group.seen) takesHolding.insert(t.take);
    for (int take : takesHolding) {
      FileInTake in;
      in.take = take;
      in.where = spanOf(file.pieces, take);
      for (const TakeFile& t : group.seen) in.counted = in.counted || (t.take == take && t.counted);
      std::set<std::pair<int, int>> copies;
      for (std::size_t p = 0; p < file.pieces.size(); ++p) {
        if (file.pieces[p].take != take) continue;
        for (std::size_t c = 0; c < file.pieces[p].copies.size(); ++c) {
          const Placement& place = file.merge.placements[p][c];
          if (place.onGrid && place.record <= file.merge.count.count)
            copies.emplace(place.record, place.copy);
        }
      }
      in.copies = static_cast<int>(copies.size());
      file.takes.push_back(in);
    }
    file.status = statusOf(file);
    side.files.push_back(std::move(file));
  }
  return side;
}

}  // namespace ddv::rescue
