#include "rescue/side.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "rescue/alignment.h"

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
  return file.merge.anythingRead && !file.countRead &&
                 s.combined + s.repaired + s.conflict + s.unverified + s.missing == 0
             ? FileStatus::kWhole
             : FileStatus::kIncomplete;
}

namespace {

int slotOf(const CopySeen& copy) { return (copy.record - 1) * 2 + copy.copy - 1; }

void shiftSlots(Reading& piece, int by) {
  for (CopySeen& copy : piece.copies) {
    const int slot = slotOf(copy) + by;
    copy.record = slot / 2 + 1;
    copy.copy = slot % 2 + 1;
  }
}

// A tape file as one take holds it: what every reading of the take saw of it, each copy
// with its place.
struct TakeFile {
  int take = 0;
  bool counted = false;
  bool endSeen = false;
  std::vector<Reading> pieces;
  std::vector<int> readings;
  std::vector<std::vector<bool>> doubtful;  // per piece, per copy: Placement::doubtful
  std::vector<std::vector<bool>> followed;  // per piece, per copy: Placement::followed
  std::vector<double> breaks;
};

// A copy's end and the next copy's mark this close (in cells) to a gap apart: no cell was
// cut out of the copy unseen.
constexpr double kFollowedCells = 0.5;

// Per slot of a laid file: the take's next copy lies one gap after its end, with no break
// between (Placement::followed).
std::vector<bool> followedSlots(const TakeLayout& layout, const LaidFile& laid) {
  std::vector<bool> followed(laid.slots.size(), false);
  if (!(layout.cell > 0)) return followed;
  const double gapCells = layout.pitch / layout.cell - 8.0 * tape::kCopyBytes;
  for (std::size_t i = 0; i + 1 < laid.slots.size(); ++i) {
    const auto& [m, slot] = laid.slots[i];
    const auto& [next, nextSlot] = laid.slots[i + 1];
    if (nextSlot != slot + 1) continue;
    const TakeMark& here = layout.marks[static_cast<std::size_t>(m)];
    const TakeMark& after = layout.marks[static_cast<std::size_t>(next)];
    if (!here.whole) continue;
    const double cell = (here.end - here.start) / (8.0 * tape::kCopyBytes);
    const double gap = after.start - here.end;
    followed[i] = std::abs(gap - gapCells * cell) <= kFollowedCells * cell;
  }
  return followed;
}

Reading emptyPiece(const Reading& whole, double pitch) {
  Reading piece;
  piece.take = whole.take;
  piece.name = whole.name;
  piece.sampleRate = whole.sampleRate;
  piece.takeSamples = whole.takeSamples;
  piece.copyPitch = pitch;
  return piece;
}

// The files one take holds, in tape order, from the layout of its readings' marks.
std::vector<TakeFile> filesOfTake(int take, const std::vector<Reading>& readings) {
  const TakeLayout layout = layOutTake(readings, take);
  std::vector<TakeFile> files;
  for (const LaidFile& laid : layout.files) {
    TakeFile file;
    file.take = take;
    file.counted = laid.count.has_value();
    file.endSeen = laid.endSeen;
    file.breaks = laid.breaks;
    std::map<int, std::size_t> pieceOf;  // reading: its piece
    const auto pieceFor = [&](int r) -> std::size_t {
      const auto [at, added] = pieceOf.try_emplace(r, file.pieces.size());
      if (added) {
        file.pieces.push_back(emptyPiece(readings[static_cast<std::size_t>(r)], layout.pitch));
        file.readings.push_back(r);
        file.doubtful.emplace_back();
        file.followed.emplace_back();
      }
      return at->second;
    };
    if (laid.count) {
      for (const auto& [r, c] : layout.marks[static_cast<std::size_t>(*laid.count)].seen) {
        const CopySeen& mark =
            readings[static_cast<std::size_t>(r)].copies[static_cast<std::size_t>(c)];
        if (mark.bytesRead < 2) continue;
        CountSeen count;
        count.first = mark.bytes[0];
        count.second = mark.bytes[1];
        count.startSample = mark.where.startSample;
        count.endSample = mark.countEnd;
        count.startSeconds = mark.where.startSeconds;
        count.zerosBefore = mark.zerosBefore;
        file.pieces[pieceFor(r)].count = count;
      }
    }
    const std::vector<bool> followed = followedSlots(layout, laid);
    for (std::size_t i = 0; i < laid.slots.size(); ++i) {
      const auto& [m, slot] = laid.slots[i];
      const bool doubt = std::any_of(
          laid.doubtful.begin(), laid.doubtful.end(),
          [slot = slot](const DoubtfulSlots& d) { return slot >= d.first && slot <= d.last; });
      for (const auto& [r, c] : layout.marks[static_cast<std::size_t>(m)].seen) {
        CopySeen copy = readings[static_cast<std::size_t>(r)].copies[static_cast<std::size_t>(c)];
        if (!copy.whole()) continue;
        copy.record = slot / 2 + 1;
        copy.copy = slot % 2 + 1;
        const std::size_t p = pieceFor(r);
        file.pieces[p].copies.push_back(copy);
        file.doubtful[p].push_back(doubt);
        file.followed[p].push_back(followed[i]);
      }
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<std::vector<Placement>> placementsOf(const std::vector<Reading>& pieces,
                                                 const std::vector<std::vector<bool>>& doubtful,
                                                 const std::vector<std::vector<bool>>& followed) {
  std::vector<std::vector<Placement>> placements = placementsOf(pieces);
  for (std::size_t p = 0; p < placements.size(); ++p) {
    for (std::size_t c = 0; c < placements[p].size(); ++c) {
      if (p < doubtful.size() && c < doubtful[p].size()) placements[p][c].doubtful = doubtful[p][c];
      if (p < followed.size() && c < followed[p].size()) placements[p][c].followed = followed[p][c];
    }
  }
  return placements;
}

// The bytes of every record verified among `pieces`, by record number.
std::map<int, RecordBytes> verifiedRecords(const std::vector<Reading>& pieces) {
  std::map<int, RecordBytes> verified;
  if (pieces.empty()) return verified;
  const MergeResult merge = mergeReadings(pieces, placementsOf(pieces), std::nullopt);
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

// How well a take's file fits a group, and the slots to move the fragment's copies by (the
// file's, or the group's when the group is the fragment); no fit when the score is 0.
struct Fit {
  int score = 0;
  int shift = 0;
  bool moveGroup = false;
};

Fit fitOf(const Group& group, const TakeFile& file) {
  const std::vector<Reading> groupPieces = group.pieces();
  if (group.counted() && file.counted)
    return {agreement(verifiedRecords(groupPieces), verifiedRecords(file.pieces)), 0, false};
  if (group.counted() && !file.counted) {
    const Match m = bestShift(file.pieces, verifiedRecords(groupPieces), true);
    return {m.score, m.shift, false};
  }
  if (!group.counted() && file.counted) {
    const Match m = bestShift(groupPieces, verifiedRecords(file.pieces), true);
    return {m.score, m.shift, true};
  }
  const Match m = bestShift(file.pieces, verifiedRecords(groupPieces), false);
  return {m.score, m.shift, false};
}

// Adds a take's file to a group, moving the fragment's copies to their places; two
// fragments so that their first place is 0.
void join(Group& group, TakeFile& file, const Fit& fit) {
  if (fit.moveGroup) {
    for (TakeFile& t : group.seen)
      for (Reading& p : t.pieces) shiftSlots(p, fit.shift);
  } else {
    for (Reading& p : file.pieces) shiftSlots(p, fit.shift);
  }
  group.seen.push_back(std::move(file));
  if (group.counted()) return;
  int lowest = 0;
  for (const TakeFile& t : group.seen)
    for (const Reading& p : t.pieces)
      for (const CopySeen& c : p.copies) lowest = std::min(lowest, slotOf(c));
  if (lowest < 0) {
    for (TakeFile& t : group.seen)
      for (Reading& p : t.pieces) shiftSlots(p, -lowest);
  }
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
    if (v.status == Status::kVerified || v.status == Status::kConflict ||
        v.status == Status::kCombined || v.status == Status::kRepaired)
      lastPassing = v.number;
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

// The highest record with a copy that passes its check, among the copies placed.
int lastPassingRecord(const std::vector<Reading>& pieces) {
  int last = 0;
  for (const Reading& piece : pieces) {
    if (!foundTape(piece)) continue;
    for (const CopySeen& c : piece.copies)
      if (c.passes()) last = std::max(last, c.record);
  }
  return last;
}

// Whether the copies a group holds reach the end of its file: a take that holds what
// follows the last of them.
bool endSeen(const Group& group) {
  int last = 0;
  for (const TakeFile& t : group.seen)
    for (const Reading& p : t.pieces)
      for (const CopySeen& c : p.copies) last = std::max(last, slotOf(c));
  return std::any_of(group.seen.begin(), group.seen.end(), [last](const TakeFile& t) {
    if (!t.endSeen) return false;
    int here = -1;
    for (const Reading& p : t.pieces)
      for (const CopySeen& c : p.copies) here = std::max(here, slotOf(c));
    // Its last copy may be the last record's first, the second lost.
    return here >= last - 1;
  });
}

}  // namespace

Side findFiles(const std::vector<Reading>& readings, int takes, std::optional<int> givenCount,
               const MergeOptions& options) {
  std::vector<Group> groups;
  for (int take = 0; take < takes; ++take) {
    // Each file joins the group it fits best after the one the take's previous file
    // joined, so that files keep their order; one that joins none is put before the next
    // that does (after every group when none does).
    std::vector<Group> merged;
    std::vector<TakeFile> pending;
    std::size_t next = 0;
    for (TakeFile& file : filesOfTake(take, readings)) {
      std::optional<std::size_t> joined;
      Fit best;
      for (std::size_t g = next; g < groups.size(); ++g) {
        const Fit fit = fitOf(groups[g], file);
        if (fit.score > best.score) {
          best = fit;
          joined = g;
        }
      }
      if (!joined) {
        pending.push_back(std::move(file));
        continue;
      }
      while (next < *joined) merged.push_back(std::move(groups[next++]));
      for (TakeFile& alone : pending) merged.push_back(Group{{std::move(alone)}});
      pending.clear();
      join(groups[*joined], file, best);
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
    std::vector<std::vector<bool>> doubtful, followed;
    for (const TakeFile& t : group.seen) {
      file.pieces.insert(file.pieces.end(), t.pieces.begin(), t.pieces.end());
      file.pieceReading.insert(file.pieceReading.end(), t.readings.begin(), t.readings.end());
      doubtful.insert(doubtful.end(), t.doubtful.begin(), t.doubtful.end());
      followed.insert(followed.end(), t.followed.begin(), t.followed.end());
    }
    const std::optional<int> given = groups.size() == 1 ? givenCount : std::nullopt;
    file.merge = mergeReadings(file.pieces, placementsOf(file.pieces, doubtful, followed), given, 0,
                               options);
    // Copies that pass past the count read: the count is wrong, or was read from something
    // else; the records are the tape's all the same, and kept.
    const int lastPassing = lastPassingRecord(file.pieces);
    const CountSource source = file.merge.count.source;
    if (lastPassing > file.merge.count.count && source != CountSource::kGiven &&
        source != CountSource::kRecordsSeen && source != CountSource::kNone) {
      file.countRead = file.merge.count.count;
      file.merge = mergeReadings(file.pieces, placementsOf(file.pieces, doubtful, followed),
                                 std::nullopt, lastPassing, options);
    } else {
      markPastEnd(file.merge);
    }
    std::set<int> takesHolding;
    for (const TakeFile& t : group.seen) takesHolding.insert(t.take);
    for (int take : takesHolding) {
      FileInTake in;
      in.take = take;
      in.where = spanOf(file.pieces, take);
      for (const TakeFile& t : group.seen) {
        if (t.take != take) continue;
        in.counted = in.counted || t.counted;
        in.endSeen = in.endSeen || t.endSeen;
        in.breaks.insert(in.breaks.end(), t.breaks.begin(), t.breaks.end());
      }
      std::set<std::pair<int, int>> copies;
      for (std::size_t p = 0; p < file.pieces.size(); ++p) {
        if (file.pieces[p].take != take) continue;
        for (std::size_t c = 0; c < file.pieces[p].copies.size(); ++c) {
          const Placement& place = file.merge.placements[p][c];
          if (place.onGrid && place.record <= static_cast<int>(file.merge.records.size()))
            copies.emplace(place.record, place.copy);
        }
      }
      in.copies = static_cast<int>(copies.size());
      file.takes.push_back(in);
    }
    file.status = statusOf(file);
    file.fromEnd = file.status == FileStatus::kFragment && endSeen(group);
    side.files.push_back(std::move(file));
  }
  return side;
}

}  // namespace ddv::rescue
