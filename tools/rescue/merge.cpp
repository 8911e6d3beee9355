#include "rescue/merge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace ddv::rescue {

std::string_view statusName(Status status) {
  switch (status) {
    case Status::kVerified:
      return "verified";
    case Status::kConflict:
      return "conflict";
    case Status::kUnverified:
      return "unverified";
    case Status::kMissing:
      break;
  }
  return "missing";
}

std::string_view countSourceName(CountSource source) {
  switch (source) {
    case CountSource::kGiven:
      return "given";
    case CountSource::kAgreed:
      return "agreed";
    case CountSource::kMajority:
      return "majority";
    case CountSource::kMostReadings:
      return "most readings";
    case CountSource::kTie:
      return "tie";
    case CountSource::kRecordsSeen:
      return "records seen";
    case CountSource::kNone:
      break;
  }
  return "none";
}

namespace {

// A copy placed at a record, with the weight of its vote: the copy on the tape is one
// vote for its take, shared among the readings of that take that saw it.
struct Candidate {
  CopyRef ref;
  const CopySeen* copy;
  int take;
  int tapeCopy;  // 1 or 2: where it lies on the tape
  double weight;
};

std::vector<Candidate> candidatesFor(int record, const std::vector<Reading>& readings,
                                     const std::vector<std::vector<Placement>>& placements) {
  std::vector<Candidate> found;
  std::map<std::pair<int, int>, int> readingsPerPhysicalCopy;  // (take, copy 1/2)
  for (std::size_t r = 0; r < readings.size(); ++r) {
    for (std::size_t c = 0; c < readings[r].copies.size(); ++c) {
      const Placement& place = placements[r][c];
      if (!place.onGrid || place.record != record) continue;
      found.push_back({{static_cast<int>(r), static_cast<int>(c)},
                       &readings[r].copies[c],
                       readings[r].take,
                       place.copy,
                       0});
      ++readingsPerPhysicalCopy[{readings[r].take, place.copy}];
    }
  }
  for (Candidate& candidate : found) {
    candidate.weight = 1.0 / readingsPerPhysicalCopy[{candidate.take, candidate.tapeCopy}];
  }
  return found;
}

int distinctTakes(const std::vector<Candidate>& candidates) {
  std::set<int> takes;
  for (const Candidate& c : candidates) takes.insert(c.take);
  return static_cast<int>(takes.size());
}

// Passing copies. First each copy on a tape (a take's copy 1 or 2) gets its value: the one
// most of the readings that passed it agree on (a reading can pass a wrong copy by chance,
// two errors that cancel in the check byte; the others outvote it), all of them on a tie.
// Then each value has the takes behind it: the value backed by most takes wins, or among
// values backed by as many takes the one backed by more copies on the tapes; otherwise it
// is the best guess of a conflict (first seen).
void judgePassing(RecordVerdict& verdict, const std::vector<Candidate>& passing) {
  std::map<std::pair<int, int>, std::map<RecordBytes, int>> readingsPerCopy;
  for (const Candidate& c : passing) ++readingsPerCopy[{c.take, c.tapeCopy}][c.copy->bytes];
  struct Backing {
    std::set<int> takes;
    int copies = 0;
    std::size_t first = 0;
  };
  std::map<RecordBytes, Backing> values;
  for (const auto& [tapeCopy, seen] : readingsPerCopy) {
    int most = 0;
    for (const auto& [bytes, readings] : seen) most = std::max(most, readings);
    for (const auto& [bytes, readings] : seen) {
      if (readings < most) continue;
      Backing& backing = values[bytes];
      backing.takes.insert(tapeCopy.first);
      ++backing.copies;
    }
  }
  for (auto& [bytes, backing] : values) {
    const auto at =
        std::find_if(passing.begin(), passing.end(),
                     [&bytes = bytes](const Candidate& c) { return c.copy->bytes == bytes; });
    backing.first = static_cast<std::size_t>(at - passing.begin());
  }
  std::vector<const std::pair<const RecordBytes, Backing>*> ranked;
  for (const auto& entry : values) ranked.push_back(&entry);
  std::sort(ranked.begin(), ranked.end(), [](const auto* a, const auto* b) {
    if (a->second.takes.size() != b->second.takes.size()) {
      return a->second.takes.size() > b->second.takes.size();
    }
    if (a->second.copies != b->second.copies) return a->second.copies > b->second.copies;
    return a->second.first < b->second.first;
  });
  const auto& best = *ranked.front();
  const auto& next = ranked.size() > 1 ? ranked[1]->second : Backing{};
  const bool settled =
      ranked.size() == 1 || best.second.takes.size() > next.takes.size() ||
      (best.second.takes.size() == next.takes.size() && best.second.copies > next.copies);
  verdict.status = settled ? Status::kVerified : Status::kConflict;
  verdict.bytes = best.first;
  verdict.source = passing[best.second.first].ref;
  verdict.agreeing = static_cast<int>(best.second.takes.size());
  verdict.agreeingCopies = best.second.copies;
  std::set<int> readings;
  for (const Candidate& c : passing) {
    if (c.copy->bytes == best.first) readings.insert(c.ref.reading);
  }
  verdict.passingReadings.assign(readings.begin(), readings.end());
}

// The value with the most weight behind it at one place of the copies (0..63 a data byte,
// 64 the check byte read); ties go to the copy seen first.
std::uint8_t voteAt(const std::vector<Candidate>& copies, int place) {
  std::array<double, 256> weight{};
  std::array<int, 256> firstSeen;
  firstSeen.fill(static_cast<int>(copies.size()));
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const std::uint8_t value = place < kRecordBytes
                                   ? copies[i].copy->bytes[static_cast<std::size_t>(place)]
                                   : copies[i].copy->checkRead;
    weight[value] += copies[i].weight;
    firstSeen[value] = std::min(firstSeen[value], static_cast<int>(i));
  }
  int best = -1;
  for (int value = 0; value < 256; ++value) {
    if (weight[value] == 0) continue;
    if (best < 0 || weight[value] > weight[best] ||
        (weight[value] == weight[best] && firstSeen[value] < firstSeen[best])) {
      best = value;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// No copy passes: every byte is voted; the copy nearest the vote is named as the one to
// look at.
void voteBytes(RecordVerdict& verdict, const std::vector<Candidate>& copies) {
  for (int place = 0; place < kRecordBytes; ++place) {
    verdict.bytes[static_cast<std::size_t>(place)] = voteAt(copies, place);
  }
  verdict.voteChecks = checkByteOf(verdict.bytes) == voteAt(copies, kRecordBytes);
  std::size_t nearest = 0;
  int fewest = kRecordBytes + 1;
  std::set<int> identical;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    int differ = 0;
    for (int place = 0; place < kRecordBytes; ++place) {
      differ += copies[i].copy->bytes[static_cast<std::size_t>(place)] !=
                verdict.bytes[static_cast<std::size_t>(place)];
    }
    if (differ == 0) identical.insert(copies[i].take);
    if (differ < fewest) {
      fewest = differ;
      nearest = i;
    }
  }
  // Bytes at which two copies of different places on the tapes agree. A copy of one byte
  // throughout is what the framer makes of silence, in every copy alike: no evidence.
  constexpr int kAlike = kRecordBytes * 3 / 4;
  const auto uniform = [](const CopySeen& c) {
    return std::all_of(c.bytes.begin(), c.bytes.end(),
                       [&c](std::uint8_t b) { return b == c.bytes.front(); });
  };
  for (std::size_t i = 0; i < copies.size() && !verdict.copiesAlike; ++i) {
    if (uniform(*copies[i].copy)) continue;
    for (std::size_t j = i + 1; j < copies.size() && !verdict.copiesAlike; ++j) {
      if (copies[i].take == copies[j].take && copies[i].tapeCopy == copies[j].tapeCopy) continue;
      int same = 0;
      for (int place = 0; place < kRecordBytes; ++place) {
        same += copies[i].copy->bytes[static_cast<std::size_t>(place)] ==
                copies[j].copy->bytes[static_cast<std::size_t>(place)];
      }
      verdict.copiesAlike = same >= kAlike;
    }
  }
  verdict.status = Status::kUnverified;
  verdict.source = copies[nearest].ref;
  verdict.agreeing = static_cast<int>(identical.size());
}

// A value that one reading alone passed, against the byte vote of three or more copies
// that passes the check byte itself: in deep noise a copy passes its check by chance once
// in 256, and the readings that saw the same copies otherwise vote it down. The vote is
// then a second passing value, and the two disagree.
bool loneChance(const RecordVerdict& verdict, const std::vector<Candidate>& passing,
                const std::vector<Candidate>& all) {
  const auto readings = std::count_if(passing.begin(), passing.end(), [&](const Candidate& c) {
    return c.copy->bytes == verdict.bytes;
  });
  if (readings > 1 || all.size() < 3) return false;
  RecordBytes vote;
  for (int place = 0; place < kRecordBytes; ++place) {
    vote[static_cast<std::size_t>(place)] = voteAt(all, place);
  }
  return vote != verdict.bytes && checkByteOf(vote) == voteAt(all, kRecordBytes);
}

// Where a record's first copy should start in a reading: a whole number of pitches from
// the nearest copy placed on the grid.
std::optional<Span> expectedPlace(int record, const Reading& reading,
                                  const std::vector<Placement>& places) {
  const double pitch = copyPitch(reading.copies);
  if (pitch <= 0 || reading.sampleRate <= 0) return std::nullopt;
  const int slot = (record - 1) * 2;
  std::optional<std::size_t> nearest;
  int nearestDistance = 0;
  for (std::size_t c = 0; c < places.size(); ++c) {
    if (!places[c].onGrid) continue;
    const int distance = std::abs((places[c].record - 1) * 2 + places[c].copy - 1 - slot);
    if (!nearest || distance < nearestDistance) {
      nearest = c;
      nearestDistance = distance;
    }
  }
  if (!nearest) return std::nullopt;
  const CopySeen& ref = reading.copies[*nearest];
  const int refSlot = (places[*nearest].record - 1) * 2 + places[*nearest].copy - 1;
  Span span;
  span.startSample = ref.where.startSample + (slot - refSlot) * pitch;
  // Both copies: from the first's start to the second's end.
  span.endSample = span.startSample + pitch + (ref.where.endSample - ref.where.startSample);
  if (span.startSample < 0 || span.endSample > reading.takeSamples) return std::nullopt;
  span.startSeconds = span.startSample / reading.sampleRate;
  span.endSeconds = span.endSample / reading.sampleRate;
  return span;
}

}  // namespace

bool foundTape(const Reading& reading) {
  if (reading.count && reading.count->first == reading.count->second) return true;
  return std::any_of(reading.copies.begin(), reading.copies.end(),
                     [](const CopySeen& c) { return c.passes(); });
}

CountDecision decideCount(const std::vector<Reading>& readings, const std::vector<bool>& used,
                          const std::vector<std::vector<Placement>>& placements,
                          std::optional<int> given) {
  CountDecision decision;
  std::map<int, int> countReadingsPerTake;
  for (std::size_t r = 0; r < readings.size(); ++r) {
    if (used[r] && readings[r].count) ++countReadingsPerTake[readings[r].take];
  }
  // Each take's count bytes as whole numbers first, divided once by the take's readings,
  // so that a take's two copies weigh exactly 2.
  std::map<int, std::map<int, int>> perTake;  // take, value: count bytes read
  for (std::size_t r = 0; r < readings.size(); ++r) {
    const Reading& reading = readings[r];
    if (!used[r] || !reading.count) continue;
    ++perTake[reading.take][reading.count->first];
    ++perTake[reading.take][reading.count->second];
  }
  std::map<int, double> votes;
  for (const auto& [take, values] : perTake) {
    for (const auto& [value, read] : values)
      votes[value] += static_cast<double>(read) / countReadingsPerTake[take];
  }
  for (const auto& [value, copies] : votes) decision.votes.push_back({value, copies});
  std::sort(decision.votes.begin(), decision.votes.end(),
            [](const CountVote& a, const CountVote& b) {
              return a.copies != b.copies ? a.copies > b.copies : a.value > b.value;
            });

  if (given) {
    decision.count = *given;
    decision.source = CountSource::kGiven;
  } else if (decision.votes.size() == 1) {
    decision.count = decision.votes.front().value;
    decision.source = CountSource::kAgreed;
  } else if (!decision.votes.empty()) {
    decision.count = decision.votes[0].value;
    const bool ahead = decision.votes[0].copies > decision.votes[1].copies;
    decision.source = !ahead               ? CountSource::kTie
                      : perTake.size() > 1 ? CountSource::kMajority
                                           : CountSource::kMostReadings;
  } else {
    // No count byte at all: as many records as the highest one placed.
    for (std::size_t r = 0; r < readings.size(); ++r) {
      for (const Placement& place : placements[r]) {
        if (place.onGrid)
          decision.count = std::max(decision.count, std::min(place.record, tape::kMaxRecords));
      }
    }
    decision.source = decision.count > 0 ? CountSource::kRecordsSeen : CountSource::kNone;
  }
  return decision;
}

MergeResult mergeReadings(const std::vector<Reading>& readings, std::optional<int> givenCount) {
  MergeResult result;
  for (const Reading& reading : readings) {
    result.used.push_back(foundTape(reading));
    result.placements.push_back(placeCopies(reading));
    if (!result.used.back()) {
      for (Placement& place : result.placements.back()) place.onGrid = false;
    }
    if (result.used.back()) result.anythingRead = true;
  }
  result.count = decideCount(readings, result.used, result.placements, givenCount);

  for (int record = 1; record <= result.count.count; ++record) {
    RecordVerdict verdict;
    verdict.number = record;
    const std::vector<Candidate> all = candidatesFor(record, readings, result.placements);
    std::vector<Candidate> passing;
    std::copy_if(all.begin(), all.end(), std::back_inserter(passing),
                 [](const Candidate& c) { return c.copy->passes(); });
    verdict.copiesSeen = static_cast<int>(all.size());
    verdict.takesSeen = distinctTakes(all);
    std::set<std::pair<int, int>> onTapes;
    for (const Candidate& c : all) onTapes.emplace(c.take, c.tapeCopy);
    verdict.tapeCopiesSeen = static_cast<int>(onTapes.size());
    if (!passing.empty()) {
      judgePassing(verdict, passing);
      if (verdict.status == Status::kVerified && loneChance(verdict, passing, all)) {
        verdict.status = Status::kConflict;
      }
    } else if (!all.empty()) {
      voteBytes(verdict, all);
    } else {
      for (std::size_t r = 0; r < readings.size() && !verdict.expected; ++r) {
        verdict.expected = expectedPlace(record, readings[r], result.placements[r]);
        if (verdict.expected) verdict.expectedTake = readings[r].take;
      }
    }
    switch (verdict.status) {
      case Status::kVerified:
        ++result.summary.verified;
        break;
      case Status::kConflict:
        ++result.summary.conflict;
        break;
      case Status::kUnverified:
        ++result.summary.unverified;
        break;
      case Status::kMissing:
        ++result.summary.missing;
        break;
    }
    result.records.push_back(verdict);
  }
  return result;
}

}  // namespace ddv::rescue
