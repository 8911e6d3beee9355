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
    case Status::kCombined:
      return "combined";
    case Status::kRepaired:
      return "repaired";
    case Status::kMissing:
      break;
  }
  return "missing";
}

void Summary::add(Status status) {
  switch (status) {
    case Status::kVerified:
      ++verified;
      break;
    case Status::kCombined:
      ++combined;
      break;
    case Status::kRepaired:
      ++repaired;
      break;
    case Status::kConflict:
      ++conflict;
      break;
    case Status::kUnverified:
      ++unverified;
      break;
    case Status::kMissing:
      ++missing;
      break;
  }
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

std::string_view evidenceName(Evidence evidence) {
  switch (evidence) {
    case Evidence::kNone:
      return "none";
    case Evidence::kTwoCopies:
      return "two copies agree";
    case Evidence::kTwoTakes:
      return "two takes agree";
    case Evidence::kBorneOut:
      return "one copy, borne out by the other";
    case Evidence::kCheckAlone:
      return "check byte alone";
    case Evidence::kDisagreeing:
      return "passing copies disagree";
    case Evidence::kClearlyRead:
      return "one copy, clearly read";
    case Evidence::kCombined:
      return "copies combined";
    case Evidence::kRepaired:
      return "repaired within the check";
    case Evidence::kTwoRepairs:
      return "two repairs pass";
    case Evidence::kSoftVote:
      return "soft vote";
    case Evidence::kSoftAgainst:
      return "soft values disagree";
    case Evidence::kVote:
      break;
  }
  return "byte vote";
}

namespace {

// A soft copy's ratios, back from their bytes.
receiver::CopyLlrs softLlrsOf(const CopySeen& copy) {
  receiver::CopyLlrs llrs{};
  for (std::size_t b = 0; b < llrs.size() && b < copy.llrs.size(); ++b)
    llrs[b] = unpackLlr(copy.llrs[b]);
  return llrs;
}

// A copy placed at a record, with the weight of its vote: the copy on the tape is one
// vote for its take, shared among the readings of that take that saw it.
struct Candidate {
  CopyRef ref;
  const CopySeen* copy;
  int take;
  int tapeCopy;  // 1 or 2: where it lies on the tape
  double weight;
  bool doubtful;  // placed after a break where another place fitted almost as well
  bool followed;  // the take's next copy of the file lies on the pitch after it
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
                       0,
                       place.doubtful,
                       place.followed});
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

// Whether a copy that fails its check bears out a value that passes (`passing`): it differs
// from it in one data byte alone, carries its check byte, and that byte of it was decided
// less clearly than the passing copy's: one byte misread, which is why it fails. Noise that
// made a wrong copy pass (two or more bytes wrong whose errors cancel) would have to make
// the same wrong value in this copy at all but one of them.
bool bearsOut(const CopySeen& copy, const CopySeen& passing) {
  if (!copy.whole() || copy.passes() || copy.checkRead != passing.checkRead) return false;
  int differ = 0;
  std::size_t at = 0;
  for (std::size_t place = 0; place < passing.bytes.size(); ++place) {
    if (copy.bytes[place] == passing.bytes[place]) continue;
    ++differ;
    at = place;
  }
  return differ == 1 && copy.clarity[at] < passing.clarity[at];
}

// Whether a soft copy bears out a value that another soft copy read clearly: where its bits
// differ from the value's (its bytes and the check byte `check`), it decided them so weakly
// that they weigh no more than kBearOutLlr together.
bool softlyBearsOut(const CopySeen& copy, const RecordBytes& value, std::uint8_t check) {
  if (!copy.soft() || !copy.whole()) return false;
  const receiver::CopyLlrs llrs = softLlrsOf(copy);
  float against = 0;
  for (int b = 0; b < receiver::kCopyBits; ++b) {
    const int byte = b / 8;
    const std::uint8_t v = byte < kRecordBytes ? value[static_cast<std::size_t>(byte)] : check;
    const bool one = ((v >> (7 - b % 8)) & 1) != 0;
    const float l = llrs[static_cast<std::size_t>(b)];
    if ((l > 0) != one) against += std::min(std::fabs(l), kTrustedLlr);
  }
  return against <= kBearOutLlr;
}

// Whether another copy on the tapes contradicts the value of `clear`, a soft copy read
// clearly: it passes with other bytes, or it lies whole with the next copy on the pitch after
// it (nothing cut out of it) and its soft values do not bear the value out. A copy that a
// break damaged says nothing either way.
bool contradicted(const Candidate& clear, const std::vector<Candidate>& all) {
  return std::any_of(all.begin(), all.end(), [&clear](const Candidate& other) {
    if (other.take == clear.take && other.tapeCopy == clear.tapeCopy) return false;
    const CopySeen& copy = *other.copy;
    if (copy.passes()) return copy.bytes != clear.copy->bytes;
    return copy.soft() && copy.whole() && other.followed && !other.doubtful &&
           !softlyBearsOut(copy, clear.copy->bytes, clear.copy->checkRead);
  });
}

// Passing copies. Each value that passes has the copies on the tapes (take, copy 1 or 2)
// behind it, and it is sure when chance cannot have made it: two of those copies (the
// record's two copies on one tape, or copies in two takes), or one copy that the record's
// other copy bears out. Two readings of one copy are no second witness: they read the same
// noise, and pass the same wrong bytes alike. One sure value is verified; two sure values
// are a conflict (two versions of the file, or a copy placed at the wrong record); a value
// that passes by its check byte alone is unverified, and a conflict when other values pass
// too.
void judgePassing(RecordVerdict& verdict, const std::vector<Candidate>& passing,
                  const std::vector<Candidate>& all) {
  struct Backing {
    std::set<std::pair<int, int>> copies;  // (take, copy 1 or 2)
    std::set<int> takes;
    bool borneOut = false;
    // The least odds of a wrong pass among its soft copies read clearly, followed on the
    // pitch and contradicted by no other copy (else 1).
    double clearOdds = 1;
    bool placed = false;  // some copy behind it lies where the alignment has no doubt
    int readings = 0;
    std::size_t first = 0;
    bool clear() const { return clearOdds <= kClearOdds; }
    bool sure() const { return placed && (copies.size() >= 2 || borneOut || clear()); }
  };
  std::map<RecordBytes, Backing> values;
  for (std::size_t i = 0; i < passing.size(); ++i) {
    const Candidate& c = passing[i];
    auto [at, added] = values.try_emplace(c.copy->bytes);
    Backing& backing = at->second;
    if (added) backing.first = i;
    backing.copies.emplace(c.take, c.tapeCopy);
    backing.takes.insert(c.take);
    backing.placed = backing.placed || !c.doubtful;
    if (c.copy->soft() && c.followed && !c.doubtful && !contradicted(c, all))
      backing.clearOdds =
          std::min(backing.clearOdds, receiver::passWrongOdds(softLlrsOf(*c.copy), kTrustedLlr));
    ++backing.readings;
  }
  for (const Candidate& p : passing) {
    Backing& backing = values.at(p.copy->bytes);
    backing.borneOut =
        backing.borneOut || std::any_of(all.begin(), all.end(), [&](const Candidate& c) {
          return backing.copies.count({c.take, c.tapeCopy}) == 0 && bearsOut(*c.copy, *p.copy);
        });
  }
  std::vector<const std::pair<const RecordBytes, Backing>*> ranked;
  for (const auto& entry : values) ranked.push_back(&entry);
  std::sort(ranked.begin(), ranked.end(), [](const auto* a, const auto* b) {
    const Backing& x = a->second;
    const Backing& y = b->second;
    if (x.sure() != y.sure()) return x.sure();
    if (x.takes.size() != y.takes.size()) return x.takes.size() > y.takes.size();
    if (x.copies.size() != y.copies.size()) return x.copies.size() > y.copies.size();
    if (x.readings != y.readings) return x.readings > y.readings;
    return x.first < y.first;
  });
  const auto& [bytes, best] = *ranked.front();
  const int sure = static_cast<int>(
      std::count_if(ranked.begin(), ranked.end(), [](const auto* v) { return v->second.sure(); }));
  const bool witnessed = best.copies.size() >= 2 || best.borneOut || best.clear();
  const Backing& chosen = best;  // a structured binding is no variable a lambda can capture
  const auto evidence = [&chosen] {
    return chosen.takes.size() >= 2    ? Evidence::kTwoTakes
           : chosen.copies.size() >= 2 ? Evidence::kTwoCopies
           : chosen.borneOut           ? Evidence::kBorneOut
                                       : Evidence::kClearlyRead;
  };
  if (sure == 1) {
    verdict.status = Status::kVerified;
    verdict.evidence = evidence();
    if (verdict.evidence == Evidence::kClearlyRead) verdict.softOdds = best.clearOdds;
  } else if (ranked.size() == 1) {
    // Doubt about its place, not its bytes, can keep a witnessed value unverified.
    verdict.status = Status::kUnverified;
    verdict.evidence = witnessed ? evidence() : Evidence::kCheckAlone;
  } else {
    verdict.status = Status::kConflict;
    verdict.evidence = Evidence::kDisagreeing;
  }
  verdict.bytes = bytes;
  verdict.source = passing[best.first].ref;
  verdict.agreeing = static_cast<int>(best.takes.size());
  verdict.agreeingCopies = static_cast<int>(best.copies.size());
  verdict.backing.assign(best.copies.begin(), best.copies.end());
  verdict.otherValues = static_cast<int>(ranked.size()) - 1;
  verdict.doubtfulPlace = !best.placed;
  std::set<int> readings;
  for (const Candidate& c : passing) {
    if (c.copy->bytes == bytes) readings.insert(c.ref.reading);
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
  verdict.evidence = Evidence::kVote;
  verdict.source = copies[nearest].ref;
  verdict.agreeing = static_cast<int>(identical.size());
}

// A value that passes by its check byte alone, against the byte vote of three or more
// copies that passes the check byte itself: in deep noise a copy passes its check by
// chance once in 256, and the other copies vote it down. The vote is then a second value
// that passes, and the two disagree.
bool voteAgainst(const RecordVerdict& verdict, const std::vector<Candidate>& all) {
  if (all.size() < 3) return false;
  RecordBytes vote;
  for (int place = 0; place < kRecordBytes; ++place)
    vote[static_cast<std::size_t>(place)] = voteAt(all, place);
  return vote != verdict.bytes && checkByteOf(vote) == voteAt(all, kRecordBytes);
}

// Where a record's first copy should start in a reading: a whole number of pitches from
// the nearest copy placed on the grid.
std::optional<Span> expectedPlace(int record, const Reading& reading,
                                  const std::vector<Placement>& places) {
  const double pitch = reading.copyPitch;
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

// The soft copies placed at a record added bit by bit: a copy on the tape is one
// observation however many soft readings framed it (their ratios are averaged, not added:
// they read the same noise), and the copies on the tapes are independent ones, whose
// ratios add.
struct SoftSum {
  receiver::CopyLlrs llrs{};
  std::vector<std::pair<int, int>> copies;  // (take, copy 1 or 2)
  bool doubtful = false;                    // some copy was placed with doubt
};

SoftSum softSumOf(const std::vector<Candidate>& all) {
  std::map<std::pair<int, int>, std::pair<receiver::CopyLlrs, int>> perCopy;
  SoftSum result;
  for (const Candidate& c : all) {
    if (!c.copy->soft()) continue;
    result.doubtful = result.doubtful || c.doubtful;
    auto& [sum, readings] = perCopy[{c.take, c.tapeCopy}];
    const receiver::CopyLlrs llrs = softLlrsOf(*c.copy);
    for (std::size_t b = 0; b < sum.size(); ++b) sum[b] += llrs[b];
    ++readings;
  }
  for (const auto& [copy, entry] : perCopy) {
    const auto& [sum, readings] = entry;
    for (std::size_t b = 0; b < sum.size(); ++b)
      result.llrs[b] += sum[b] / static_cast<float>(readings);
    result.copies.push_back(copy);
  }
  return result;
}

// Per data byte, the chance that every bit of `bytes` is right as the ratios give them.
std::vector<float> confidenceOf(const receiver::CopyLlrs& llrs, const RecordBytes& bytes) {
  std::vector<float> confidence;
  for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
    double right = 1;
    for (int bit = 0; bit < 8; ++bit) {
      const bool one = ((bytes[byte] >> (7 - bit)) & 1) != 0;
      const double l = llrs[byte * 8 + static_cast<std::size_t>(bit)];
      right /= 1 + std::exp(one ? -l : l);
    }
    confidence.push_back(static_cast<float>(right));
  }
  return confidence;
}

// A record that no sure value verified, once more with the copies' soft values: added,
// they pass the check (combined), or do once repaired within the check (repaired); a
// value that passes by its check byte alone and that they contradict as surely as copies
// combined makes it a conflict.
// Where nothing passes, the added soft values are a better guess than the byte vote. Soft
// copies placed with doubt may be another record's: what they give stays unverified.
void judgeSoft(RecordVerdict& verdict, const std::vector<Candidate>& all,
               const MergeOptions& options) {
  const SoftSum sum = softSumOf(all);
  if (sum.copies.empty()) return;
  verdict.softCopies = sum.copies;
  if (verdict.status != Status::kUnverified) return;
  const bool passed = verdict.evidence != Evidence::kVote;  // a value passes, not surely
  const receiver::RecordDecision decided = receiver::decide(sum.llrs);
  if (decided.passes) {
    const double odds = receiver::passWrongOdds(sum.llrs, kTrustedLlr);
    // One copy is not combined with anything: it passes or not on its own.
    const bool combined = sum.copies.size() >= 2 && odds <= kCombinedOdds;
    // Against a value that passes, soft values that pass otherwise make a conflict when
    // they are as sure as copies combined; weakly, they are no evidence: the value stands.
    if (passed && decided.data != verdict.bytes) {
      if (combined) {
        verdict.status = Status::kConflict;
        verdict.evidence = Evidence::kSoftAgainst;
        verdict.otherValues = 1;
      }
      return;
    }
    if (combined) {
      verdict.status = sum.doubtful ? Status::kUnverified : Status::kCombined;
      verdict.evidence = Evidence::kCombined;
      verdict.softOdds = odds;
      verdict.doubtfulPlace = sum.doubtful;
    } else if (!passed) {
      verdict.evidence = Evidence::kSoftVote;
      verdict.voteChecks = true;
    }
    verdict.bytes = decided.data;
    return;
  }
  if (options.repair) {
    const receiver::Repair repair = receiver::repairWithinCheck(sum.llrs, options.bound);
    if (repair.outcome == receiver::RepairOutcome::Repaired && repair.softOdds <= kRepairSoftOdds) {
      // A repair is weak evidence: one that gives other bytes than a value that passes
      // leaves that value as it stands.
      if (passed && repair.record.data != verdict.bytes) return;
      verdict.status = sum.doubtful ? Status::kUnverified : Status::kRepaired;
      verdict.doubtfulPlace = sum.doubtful;
      verdict.evidence = Evidence::kRepaired;
      verdict.bytes = repair.record.data;
      verdict.softOdds = repair.softOdds;
      verdict.repair =
          RecordVerdict::RepairMade{repair.flipped, repair.candidates, repair.wrongOdds};
      return;
    }
    if (repair.outcome == receiver::RepairOutcome::TwoRepairs && !passed) {
      // No repair is taken; the likeliest is the best guess of the bytes all the same.
      verdict.evidence = Evidence::kTwoRepairs;
      verdict.bytes = repair.likeliest.data;
      verdict.voteChecks = false;
      return;
    }
  }
  if (!passed) {
    verdict.evidence = Evidence::kSoftVote;
    verdict.bytes = decided.data;
    verdict.voteChecks = false;
  }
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

std::vector<std::vector<Placement>> placementsOf(const std::vector<Reading>& pieces) {
  std::vector<std::vector<Placement>> placements;
  for (const Reading& piece : pieces) {
    std::vector<Placement>& places = placements.emplace_back();
    for (const CopySeen& copy : piece.copies)
      places.push_back({copy.record, copy.copy, copy.record >= 1 && copy.copy >= 1, false});
  }
  return placements;
}

MergeResult mergeReadings(const std::vector<Reading>& readings,
                          std::vector<std::vector<Placement>> placements,
                          std::optional<int> givenCount, int atLeast, const MergeOptions& options) {
  MergeResult result;
  result.placements = std::move(placements);
  result.placements.resize(readings.size());
  for (std::size_t r = 0; r < readings.size(); ++r) {
    result.used.push_back(foundTape(readings[r]));
    result.placements[r].resize(readings[r].copies.size());
    if (!result.used.back()) {
      for (Placement& place : result.placements[r]) place.onGrid = false;
    }
    if (result.used.back()) result.anythingRead = true;
  }
  result.count = decideCount(readings, result.used, result.placements, givenCount);
  const int records = std::max(result.count.count, atLeast);

  for (int record = 1; record <= records; ++record) {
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
      judgePassing(verdict, passing, all);
      if (verdict.status == Status::kUnverified && voteAgainst(verdict, all)) {
        verdict.status = Status::kConflict;
        verdict.evidence = Evidence::kDisagreeing;
        verdict.otherValues = 1;
      }
    } else if (!all.empty()) {
      voteBytes(verdict, all);
    }
    if (!all.empty()) {
      judgeSoft(verdict, all, options);
      if (!verdict.softCopies.empty())
        verdict.confidence = confidenceOf(softSumOf(all).llrs, verdict.bytes);
    } else {
      for (std::size_t r = 0; r < readings.size() && !verdict.expected; ++r) {
        verdict.expected = expectedPlace(record, readings[r], result.placements[r]);
        if (verdict.expected) verdict.expectedTake = readings[r].take;
      }
    }
    result.summary.add(verdict.status);
    result.records.push_back(verdict);
  }
  return result;
}

}  // namespace ddv::rescue
