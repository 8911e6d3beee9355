#include "rescue/alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "formats/tape_format.h"
#include "rescue/median.h"

namespace ddv::rescue {
namespace {

// Marks of two readings this close (in cells) are the same mark of the take.
constexpr double kSameMarkCells = 0.4;
// 0 bits in a row that only a leader holds: a run never goes on across a mark after them.
constexpr int kLeaderZeros = tape::kLeaderBits / 2;
// How far from whole pitches (in cells, and as a share of the distance) a mark may lie and
// still be on the grid of the copies before it: the speed's wow and flutter move a copy by
// a few cells (1 % of wow by up to 6 from one copy to the next), and drift by a share of
// the distance.
constexpr double kGridCells = 10;
constexpr double kGridShare = 0.006;
// A run goes on across missed copies up to this many pitches (in deep noise few copies
// pass); further apart, the grid's drift could put the next file's copies on it by chance.
constexpr int kChainPitches = 16;
// A run goes on from the one before, after a break, only this close (seconds).
constexpr double kLongestBreak = 6;
// A count lies this many pitches before the first copy the take holds of its file, at most.
constexpr int kCountPitches = 8;
// The take must go on this long (seconds) after a file's last copy for its end to be seen.
constexpr double kEndSeenSeconds = 2;

struct Member {
  int mark;
  int slot;  // relative to the run's first copy, until the run is placed
};

struct Run {
  std::vector<Member> members;  // in time order
  const Member& first() const { return members.front(); }
  const Member& last() const { return members.back(); }
  bool holds(int slot) const {
    return std::any_of(members.begin(), members.end(),
                       [slot](const Member& m) { return m.slot == slot; });
  }
};

class Layout {
 public:
  Layout(const std::vector<Reading>& readings, int take) : readings_(readings) {
    gather(take);
    measure();
  }

  TakeLayout result() {
    chainStrong();
    addWeak();
    placeFiles();
    layout_.cell = cell_;
    layout_.pitch = pitch_;
    return std::move(layout_);
  }

 private:
  const CopySeen& copyOf(const std::pair<int, int>& seen) const {
    return readings_[static_cast<std::size_t>(seen.first)]
        .copies[static_cast<std::size_t>(seen.second)];
  }
  const TakeMark& mark(int m) const { return layout_.marks[static_cast<std::size_t>(m)]; }

  void gather(int take) {
    struct Raw {
      int reading, index;
      double start;
    };
    std::vector<Raw> raws;
    std::vector<double> lengths;
    for (std::size_t r = 0; r < readings_.size(); ++r) {
      if (readings_[r].take != take) continue;
      takeSamples_ = std::max(takeSamples_, readings_[r].takeSamples);
      sampleRate_ = readings_[r].sampleRate;
      const std::vector<CopySeen>& copies = readings_[r].copies;
      for (std::size_t c = 0; c < copies.size(); ++c) {
        raws.push_back({static_cast<int>(r), static_cast<int>(c), copies[c].where.startSample});
        if (copies[c].passes())
          lengths.push_back((copies[c].where.endSample - copies[c].where.startSample) / kCopyCells);
      }
    }
    cell_ = lengths.empty() ? sampleRate_ / tape::kCellsPerSecond : median(lengths);
    if (!(cell_ > 0)) cell_ = 32;
    std::stable_sort(raws.begin(), raws.end(),
                     [](const Raw& a, const Raw& b) { return a.start < b.start; });
    // Marks of the readings, gathered where they lie together.
    std::vector<std::vector<Raw>> groups;
    for (const Raw& raw : raws) {
      if (!groups.empty()) {
        std::vector<Raw>& group = groups.back();
        const bool near = raw.start - group.front().start <= kSameMarkCells * cell_;
        const bool again = std::any_of(group.begin(), group.end(),
                                       [&](const Raw& g) { return g.reading == raw.reading; });
        if (near && !again) {
          group.push_back(raw);
          continue;
        }
      }
      groups.push_back({raw});
    }
    for (const std::vector<Raw>& group : groups) {
      TakeMark m;
      std::vector<double> starts, ends, countEnds;
      std::map<RecordBytes, int> passing;
      for (const Raw& raw : group) {
        const CopySeen& copy = copyOf({raw.reading, raw.index});
        m.seen.emplace_back(raw.reading, raw.index);
        starts.push_back(copy.where.startSample);
        countEnds.push_back(copy.countEnd);
        m.zerosBefore = std::max(m.zerosBefore, copy.zerosBefore);
        if (copy.whole()) {
          m.whole = true;
          ends.push_back(copy.where.endSample);
        }
        if (copy.passes()) ++passing[copy.bytes];
      }
      m.start = median(starts);
      m.end = ends.empty() ? m.start : median(ends);
      m.countEnd = median(countEnds);
      m.passes = !passing.empty();
      int most = 0;
      for (const auto& [bytes, readings] : passing) {
        if (readings > most) {
          most = readings;
          m.value = bytes;
        }
      }
      layout_.marks.push_back(std::move(m));
    }
  }

  // The pitch from the marks that pass: the distance between two of them is whole pitches,
  // each a copy and its gap, and the gap is shorter than half a copy, so only one number of
  // pitches gives a gap that is one (where every second copy is lost, all are two apart).
  // Without two such marks, the gap from the 0 bits before the marks: the gap's own, and
  // any the last byte before it ended in.
  void measure() {
    for (const TakeMark& m : layout_.marks) {
      if (m.passes) passingAt_.emplace_back(m.start, m.end - m.start);
    }
    std::vector<double> gaps;
    std::vector<double> zeros;
    const TakeMark* before = nullptr;
    for (const TakeMark& m : layout_.marks) {
      if (!m.passes) continue;
      if (m.zerosBefore >= 8 && m.zerosBefore < kLeaderZeros) zeros.push_back(m.zerosBefore);
      if (before != nullptr) {
        const double cells = (m.start - before->start) / localCell(m.start);
        for (int k = 1; k <= 4; ++k) {
          const double gap = cells / k - kCopyCells;
          if (gap >= 8 && gap < kCopyCells / 2) {
            gaps.push_back(gap);
            break;
          }
        }
      }
      before = &m;
    }
    if (!gaps.empty()) {
      gapCells_ = median(gaps);
    } else if (!zeros.empty()) {
      std::sort(zeros.begin(), zeros.end());
      gapCells_ = zeros[zeros.size() / 4];
    } else {
      gapCells_ = 8.0 * tape::kCopyGapBytes;
    }
    pitch_ = (kCopyCells + gapCells_) * cell_;
  }

  // The cell where the tape lies at `at`: from the lengths of the passing copies nearest
  // it, so that the grid follows the speed along the take.
  double localCell(double at) const {
    if (passingAt_.size() < 3) return cell_;
    const auto it = std::lower_bound(passingAt_.begin(), passingAt_.end(), std::make_pair(at, 0.0));
    const auto from = passingAt_.begin() + std::max<std::ptrdiff_t>(0, it - passingAt_.begin() - 3);
    const auto to = std::min(passingAt_.end(), from + 6);
    std::vector<double> cells;
    for (auto p = from; p != to; ++p) cells.push_back(p->second / kCopyCells);
    return median(cells);
  }
  double pitchAt(double at) const { return (kCopyCells + gapCells_) * localCell(at); }
  double tolerance(int pitches, double pitch) const {
    return std::max(kGridCells * pitch / (kCopyCells + gapCells_),
                    kGridShare * std::abs(pitches) * pitch);
  }

  // How many pitches apart two marks lie, if a whole number (within the grid's tolerance).
  std::optional<int> pitchesBetween(double from, double to) const {
    const double pitch = pitchAt((from + to) / 2);
    const double steps = (to - from) / pitch;
    const auto k = static_cast<int>(std::lround(steps));
    if (std::abs(to - from - k * pitch) > tolerance(k, pitch)) return std::nullopt;
    return k;
  }

  bool strong(const TakeMark& m) const {
    return m.whole && (m.passes || m.zerosBefore >= kGapZeros);
  }

  // Adds `m` at `slot` to a run; where the run holds the slot already, the mark that
  // passes keeps it.
  void put(Run& run, int m, int slot) {
    for (Member& member : run.members) {
      if (member.slot != slot) continue;
      if (!mark(member.mark).passes && mark(m).passes) member.mark = m;
      return;
    }
    run.members.push_back({m, slot});
    std::sort(run.members.begin(), run.members.end(), [this](const Member& a, const Member& b) {
      return mark(a.mark).start < mark(b.mark).start;
    });
  }

  // The run (of those within reach, `reach`) and slot that mark `m` continues on the grid,
  // if any.
  std::optional<std::pair<std::size_t, int>> continues(
      int m, bool onlyForward, const std::vector<std::size_t>& reach) const {
    const TakeMark& here = mark(m);
    std::optional<std::pair<std::size_t, int>> best;
    double bestMiss = std::numeric_limits<double>::infinity();
    const double pitch = pitchAt(here.start);
    for (const std::size_t r : reach) {
      const std::vector<Member>& members = runs_[r].members;
      for (std::size_t back = 0; back < members.size() && back < 4; ++back) {
        const Member& x = members[members.size() - 1 - back];
        const double distance = here.start - mark(x.mark).start;
        if (onlyForward && distance < pitch / 2) continue;
        if (std::abs(distance) > kChainPitches * pitch) continue;
        const std::optional<int> k = pitchesBetween(mark(x.mark).start, here.start);
        if (!k || (onlyForward && *k < 1) || *k == 0) continue;
        const double miss = std::abs(distance - *k * pitch) / tolerance(*k, pitch) + 0.1 * back;
        if (miss < bestMiss) {
          bestMiss = miss;
          best = std::make_pair(r, x.slot + *k);
        }
      }
    }
    return best;
  }

  void chainStrong() {
    // The runs whose last copy lies close enough before the mark for it to go on from: every
    // one of them, so that lone false marks in a stretch of noise (each a run of its own)
    // never push the run of the true copies out of reach.
    std::vector<std::size_t> reach;
    for (std::size_t m = 0; m < layout_.marks.size(); ++m) {
      const TakeMark& here = layout_.marks[m];
      // A mark after a leader is a count's (its 65 bytes can pass by chance), never a copy.
      if (!strong(here) || here.zerosBefore >= kLeaderZeros) continue;
      const double farthest = here.start - (kChainPitches + 1) * pitchAt(here.start);
      std::erase_if(reach,
                    [&](std::size_t r) { return mark(runs_[r].last().mark).start < farthest; });
      const auto onGrid = continues(static_cast<int>(m), true, reach);
      if (onGrid) {
        put(runs_[onGrid->first], static_cast<int>(m), onGrid->second);
      } else {
        reach.push_back(runs_.size());
        runs_.push_back(Run{{{static_cast<int>(m), 0}}});
      }
    }
    // A lone mark that fails, or passes with no gap before it, is as likely false as a
    // copy: it joins a run by its grid, if it lies on one, like any other.
    std::erase_if(runs_, [this](const Run& r) {
      const TakeMark& only = mark(r.first().mark);
      return r.members.size() == 1 && (!only.passes || only.zerosBefore < kGapZeros / 2);
    });
    // The tape passes once: a run that begins among another's copies is of false marks (one
    // that passed its check by chance, and whatever lay on its grid), the shorter of the two.
    std::sort(runs_.begin(), runs_.end(),
              [](const Run& a, const Run& b) { return a.members.size() > b.members.size(); });
    std::vector<Run> kept;
    for (Run& run : runs_) {
      const double from = mark(run.first().mark).start;
      const double to = mark(run.last().mark).start;
      const bool inside = std::any_of(kept.begin(), kept.end(), [&](const Run& k) {
        const double a = mark(k.first().mark).start;
        const double b = mark(k.last().mark).start;
        return from <= b && to >= a;
      });
      if (!inside) kept.push_back(std::move(run));
    }
    runs_ = std::move(kept);
  }

  // Marks that are not surely copies fill the slots between a run's sure copies: a copy
  // damaged so that it fails, its gap too. Beyond a run's ends they would as likely be
  // hiss or a leader framed by chance on the grid.
  void addWeak() {
    std::set<int> placed;
    for (const Run& run : runs_)
      for (const Member& member : run.members) placed.insert(member.mark);
    std::sort(runs_.begin(), runs_.end(), [this](const Run& a, const Run& b) {
      return mark(a.first().mark).start < mark(b.first().mark).start;
    });
    for (std::size_t m = 0; m < layout_.marks.size(); ++m) {
      const TakeMark& here = layout_.marks[m];
      if (!here.whole || here.zerosBefore >= kLeaderZeros || placed.count(static_cast<int>(m)) > 0)
        continue;
      for (Run& run : runs_) {
        if (here.start <= mark(run.first().mark).start || here.start >= mark(run.last().mark).start)
          continue;
        // The sure copy nearest it.
        const Member* nearest = nullptr;
        for (const Member& x : run.members) {
          if (nearest == nullptr || std::abs(here.start - mark(x.mark).start) <
                                        std::abs(here.start - mark(nearest->mark).start))
            nearest = &x;
        }
        const std::optional<int> k = pitchesBetween(mark(nearest->mark).start, here.start);
        if (k && *k != 0 && !run.holds(nearest->slot + *k))
          put(run, static_cast<int>(m), nearest->slot + *k);
        break;
      }
    }
    // Slots from 0 at each run's first copy.
    for (Run& run : runs_) {
      const int first = run.first().slot;
      for (Member& member : run.members) member.slot -= first;
    }
  }

  // The slot of a run's first copy when `count` is its file's count: the count's own gap
  // and whole pitches before one of its first copies (the very first may be a false mark
  // that happens to lie on the grid).
  std::optional<int> afterCount(const TakeMark& count, const Run& run) const {
    for (std::size_t j = 0; j < run.members.size() && j < 3; ++j) {
      const TakeMark& copy = mark(run.members[j].mark);
      const double pitch = pitchAt(copy.start);
      const double gap = gapCells_ * localCell(copy.start);
      const double distance = copy.start - count.countEnd - gap;
      const auto slot = static_cast<int>(std::lround(distance / pitch));
      if (slot < 0 || slot > 2 * kCountPitches) continue;
      if (std::abs(distance - slot * pitch) > tolerance(slot + 1, pitch)) continue;
      return slot - run.members[j].slot;
    }
    return std::nullopt;
  }

  // How the run's copies bear out its first copy lying at `offset`: a record's two copies
  // agree, the next record's copy differs.
  double pairing(const Run& run, int offset) const {
    double score = 0;
    for (std::size_t i = 0; i + 1 < run.members.size(); ++i) {
      const Member& a = run.members[i];
      const Member& b = run.members[i + 1];
      if (b.slot != a.slot + 1) continue;
      const TakeMark& x = mark(a.mark);
      const TakeMark& y = mark(b.mark);
      if (!x.value || !y.value) continue;
      const bool sameRecord = (offset + a.slot) % 2 == 0;
      score += (*x.value == *y.value) == sameRecord ? 2 : -2;
    }
    return score;
  }

  // The slot of a run's first copy, going on after a break from `previous` of the same file
  // (placed already); `count` the file's record count when known. Sets `doubt` when another
  // offset fits almost as well.
  int afterBreak(const Run& run, const Run& previous, int previousOffset, std::optional<int> count,
                 bool& doubt, bool& lost) const {
    const TakeMark& first = mark(run.first().mark);
    const TakeMark& last = mark(previous.last().mark);
    const int lastSlot = previousOffset + previous.last().slot;
    const double pitch = pitchAt(first.start);
    const double distance = first.start - last.start;
    const double tol = tolerance(static_cast<int>(distance / pitch), pitch);
    const int fewest = std::max(1, static_cast<int>(std::ceil((distance - tol) / pitch)));
    std::vector<std::pair<double, int>> scored;
    std::map<int, bool> cutAt;  // offset: whether time was lost before it
    for (int k = std::max(1, fewest - 1); k <= fewest + 3; ++k) {
      const int offset = lastSlot + k;
      // A cut takes samples away: the smaller it is, the likelier. Time the tape does not
      // hold (a repeat, a pause) is far less likely.
      const double cut = (k * pitch - distance) / pitch;
      double score = cut >= -tol / pitch ? -std::max(0.0, cut) : -4 + cut;
      // No time lost at all is likelier than a cut of just whole pitches: many copies that
      // failed in a row look like a break too.
      if (std::abs(cut) * pitch <= tol) score += 2;
      // A break in the signal: more time lost than wow and flutter move a copy by.
      cutAt[offset] = std::abs(cut) * pitch > 2 * tol;
      score += pairing(run, offset);
      // Across the break: a record's copy 1 before it and its copy 2 after it agree.
      if (k == 1 && last.value && first.value && lastSlot % 2 == 0)
        score += *last.value == *first.value ? 2 : -2;
      // Past the count's last copy the file would be longer than its count says; ending
      // right at it, the run ends where the file does, which no other offset gives.
      if (count) {
        const int end = offset + run.last().slot;
        if (end > 2 * *count - 1) score -= 3;
        if (end == 2 * *count - 1) score += 3;
      }
      scored.emplace_back(score, offset);
    }
    std::sort(scored.begin(), scored.end(), std::greater<>());
    doubt = scored.size() > 1 && scored[0].first - scored[1].first < 1.5;
    lost = cutAt[scored.front().second];
    return scored.front().second;
  }

  // A mark that only a leader can have before it lies between two marks.
  bool leaderBetween(double from, double to) const {
    return std::any_of(layout_.marks.begin(), layout_.marks.end(), [&](const TakeMark& m) {
      return m.start > from && m.start < to && m.zerosBefore >= tape::kLeaderBits;
    });
  }

  // How much a mark looks like a count: its two bytes read alike (a record count, read
  // twice; a false mark's bytes agree once in 256) counts for more than a leader before it
  // (a dropout's silence can pass for one).
  int countLikeness(const TakeMark& m) const {
    const bool alike = std::any_of(m.seen.begin(), m.seen.end(), [this](const auto& s) {
      const CopySeen& copy = copyOf(s);
      return copy.bytesRead >= 2 && copy.bytes[0] == copy.bytes[1] && copy.bytes[0] > 0;
    });
    return (alike ? 2 : 0) + (m.zerosBefore >= kLeaderZeros ? 1 : 0);
  }

  std::optional<int> countValue(const TakeMark& count) const {
    std::map<int, int> votes;
    for (const auto& seen : count.seen) {
      const CopySeen& copy = copyOf(seen);
      if (copy.bytesRead < 2) continue;
      ++votes[copy.bytes[0]];
      ++votes[copy.bytes[1]];
    }
    if (votes.empty()) return std::nullopt;
    return std::max_element(votes.begin(), votes.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }

  void placeFiles() {
    std::set<int> inRuns;
    for (const Run& run : runs_)
      for (const Member& member : run.members) inRuns.insert(member.mark);
    struct Current {
      LaidFile* file = nullptr;
      const Run* run = nullptr;  // its last run
      int offset = 0;
      std::optional<int> count;
    } current;
    double previousEnd = -1;  // where the last run placed ended
    for (const Run& run : runs_) {
      const TakeMark& first = mark(run.first().mark);
      // The count: of the marks before the run that lie where a count lies before it, the
      // one that looks most like a count, the latest of those alike. A false mark (a reading
      // of the raw signal framing hiss) can lie just after the true count by chance and
      // still end within the grid's tolerance of where a count's bytes end.
      std::optional<int> count;
      std::optional<int> countSlot;
      int bestLikeness = -1;
      for (int m = run.first().mark - 1; m >= 0 && mark(m).start > previousEnd; --m) {
        if (first.start - mark(m).start > (kCountPitches + 1) * pitchAt(first.start)) break;
        if (inRuns.count(m) > 0) continue;
        const std::vector<std::pair<int, int>>& seen = mark(m).seen;
        const bool twoBytes = std::any_of(
            seen.begin(), seen.end(), [this](const auto& s) { return copyOf(s).bytesRead >= 2; });
        if (!twoBytes) continue;
        const int likeness = countLikeness(mark(m));
        if (likeness <= bestLikeness) continue;
        if (const std::optional<int> slot = afterCount(mark(m), run)) {
          count = m;
          countSlot = slot;
          bestLikeness = likeness;
        }
      }
      const auto passing = std::count_if(run.members.begin(), run.members.end(),
                                         [this](const Member& x) { return mark(x.mark).passes; });
      // Whether the run can go on from the file before, after a break.
      const bool goesOn =
          current.file != nullptr &&
          first.start - mark(current.run->last().mark).start <= kLongestBreak * sampleRate_ &&
          !leaderBetween(mark(current.run->last().mark).start, first.start);
      // A count needs its leader, or copies that bear it out: one copy that passes after a
      // mark is as likely hiss. Where the run can go on from the file before, only a leader
      // makes a new file: in a damaged stretch of a file, false marks are many, and one
      // lies where a count would by chance.
      const bool leader = count && mark(*count).zerosBefore >= kLeaderZeros;
      if (count && !leader && (passing < 2 || goesOn)) count.reset();
      int offset = 0;
      bool doubt = false;
      if (count) {
        layout_.files.emplace_back();
        current = {&layout_.files.back(), &run, 0, countValue(mark(*count))};
        current.file->count = count;
        offset = *countSlot;
        // The first copy's pairing may tell that one more or one less slot was lost.
        const double here = pairing(run, offset);
        if (here < 0 && pairing(run, offset + 1) > here && offset + 1 <= 2 * kCountPitches) {
          offset += 1;
          doubt = true;
        }
      } else {
        if (goesOn) {
          bool lost = false;
          offset = afterBreak(run, *current.run, current.offset, current.count, doubt, lost);
          // Copies lost in a row leave a run too, with no time lost: no break in the signal.
          if (lost)
            current.file->breaks.push_back((mark(current.run->last().mark).end + first.start) / 2 /
                                           sampleRate_);
        } else {
          // A file whose count the take does not hold. One passing copy alone is as likely
          // hiss that passed by chance (one in 256 does).
          if (passing < 2) continue;
          layout_.files.emplace_back();
          current = {&layout_.files.back(), &run, 0, std::nullopt};
          // Its first copy is a record's first or second, as the copies pair.
          if (pairing(run, 1) > pairing(run, 0)) offset = 1;
        }
      }
      current.run = &run;
      current.offset = offset;
      for (const Member& member : run.members) {
        if (offset + member.slot >= 0)
          current.file->slots.emplace_back(member.mark, offset + member.slot);
      }
      if (doubt) current.file->doubtful.push_back({offset, offset + run.last().slot});
      previousEnd = mark(run.last().mark).end;
    }
    // A file's end is seen when the take goes on past it: to the next file, or long enough.
    for (std::size_t f = 0; f < layout_.files.size(); ++f) {
      LaidFile& file = layout_.files[f];
      if (file.slots.empty()) continue;
      const double end = mark(file.slots.back().first).end;
      file.endSeen =
          f + 1 < layout_.files.size() || takeSamples_ - end >= kEndSeenSeconds * sampleRate_;
    }
    std::erase_if(layout_.files, [](const LaidFile& f) { return f.slots.empty() && !f.count; });
  }

  const std::vector<Reading>& readings_;
  TakeLayout layout_;
  std::vector<Run> runs_;
  std::vector<std::pair<double, double>> passingAt_;  // (start, length) of passing marks
  double cell_ = 0;
  double gapCells_ = 0;
  double pitch_ = 0;
  double sampleRate_ = 0;
  double takeSamples_ = 0;
};

}  // namespace

TakeLayout layOutTake(const std::vector<Reading>& readings, int take) {
  return Layout(readings, take).result();
}

}  // namespace ddv::rescue
