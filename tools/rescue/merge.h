#pragma once
// Merging the readings of all takes into one best file, with a verdict per record.
//
// Every record gets one of six verdicts:
//   verified    a value passes its check byte with evidence that chance cannot give: two
//               copies on the tapes agree byte for byte (the record's two copies, or its
//               copies in two takes), or one passes and the other, failing, differs from
//               it in a single byte, or one copy of a soft reading passes read so clearly
//               that its bits' ratios leave no chance of a wrong pass worth the name; and
//               no other value has such evidence
//   combined    no value is sure, but the soft values of its copies (every copy on every
//               tape that a soft reading framed) added bit by bit pass the check, and
//               their ratios leave no real chance of a wrong pass
//   repaired    the added soft values fail the check, and exactly one set of flips of
//               their least reliable bits within the bound makes it pass; the flipped
//               bits and the odds that the repair is wrong go with it
//   conflict    values that pass their check disagree, and none has that evidence alone
//               (the check byte is a plain sum: two errors can cancel, so a passing copy
//               can be wrong; two versions of a file differ)
//   unverified  no copy passes with that evidence: one passes by its check byte alone,
//               and its bytes are saved; or none passes, and the record is the byte-by-byte
//               vote of all its copies
//   missing     no copy was seen; the record is zeros
// A take is one witness however many readings are made of it: damage on the tape is
// in every reading of that take alike.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "receiver/soft_record.h"
#include "rescue/evidence.h"
#include "rescue/placement.h"

namespace ddv::rescue {

// The statuses in the order the map's legend gives them (kStatusOrder), numbered so that
// the first four keep their numbers.
enum class Status { kVerified, kConflict, kUnverified, kMissing, kCombined, kRepaired };
inline constexpr Status kStatusOrder[] = {Status::kVerified, Status::kCombined,   Status::kRepaired,
                                          Status::kConflict, Status::kUnverified, Status::kMissing};
std::string_view statusName(Status status);

// What the merge may do with soft values.
struct MergeOptions {
  bool repair = true;  // --no-repair: false
  // At most 2 flips among the 8 least reliable bits (receiver/soft_record.h).
  receiver::RepairBound bound = {};
};

// The largest odds of a wrong pass, as a soft copy's ratios give them, at which one copy
// verifies its record, and at which copies combined are said to be combined; a ratio counts
// for at most kTrustedLlr there, a bit being wrong at least once in 9 x 10^6 whatever the
// noise says (docs/rescue.md).
inline constexpr double kClearOdds = 1e-8;
// A clear copy is no witness where the record's other copy, intact, contradicts it: where
// their bits differ, that copy's ratios add up to more than this (each counting for at most
// kTrustedLlr), more than its own misreadings would. A copy damaged on the tape reads as
// clearly as any, and passes when its errors cancel.
inline constexpr float kBearOutLlr = 8;
inline constexpr double kCombinedOdds = 1e-3;
inline constexpr float kTrustedLlr = 16;
// The largest odds of a wrong repair, as the ratios give them, at which it is made.
inline constexpr double kRepairSoftOdds = 1e-2;

// How the record count was decided.
enum class CountSource {
  kGiven,         // on the command line
  kAgreed,        // every count byte read says the same
  kMajority,      // the count bytes disagree; one value has more takes behind it
  kMostReadings,  // one take voted: its readings disagree, one value has more behind it
  kTie,           // the count bytes disagree evenly; the larger value is taken
  kRecordsSeen,   // no count byte was read: the highest record seen
  kNone,          // nothing was read at all
};
std::string_view countSourceName(CountSource source);

struct CountVote {
  int value = 0;
  double copies = 0;  // the count copies on the takes behind it: each is one vote,
                      // shared among the readings of its take that read it
};

struct CountDecision {
  int count = 0;
  CountSource source = CountSource::kNone;
  std::vector<CountVote> votes;  // the largest first
};

// A record copy among all readings: readings[reading].copies[copy].
struct CopyRef {
  int reading = -1;
  int copy = -1;
};

// What a record's saved value rests on.
enum class Evidence {
  kNone,         // missing
  kTwoCopies,    // its two copies on one tape pass with the same bytes
  kTwoTakes,     // copies in two takes pass with the same bytes
  kBorneOut,     // one copy passes; the other differs from it in one byte, check byte alike
  kCheckAlone,   // one copy passes, by its check byte alone
  kDisagreeing,  // copies pass with other values
  kVote,         // no copy passes: the byte vote
  kClearlyRead,  // one copy of a soft reading passes, its every bit read clearly
  kCombined,     // the copies' soft values added pass
  kRepaired,     // the copies' soft values added pass once repaired within the check
  kTwoRepairs,   // two repairs within the check pass: none is taken
  kSoftVote,     // nothing passes: the copies' soft values added, bit by bit
  kSoftAgainst,  // one copy passes by its check byte alone; the soft values pass otherwise
};
std::string_view evidenceName(Evidence evidence);

struct RecordVerdict {
  int number = 0;  // from 1
  Status status = Status::kMissing;
  RecordBytes bytes{};  // what is saved
  // The copy the saved value was taken from (verified, conflict), or the copy closest
  // to the vote (unverified); none when missing.
  std::optional<CopyRef> source;
  int agreeing = 0;        // takes with a copy whose bytes are the saved ones (passing ones,
                           // unless unverified)
  int agreeingCopies = 0;  // copies on the tapes (take, copy 1 or 2) that pass with the
                           // saved bytes, however many readings saw each
  std::vector<int> passingReadings;  // the readings that passed a copy with the saved bytes
  Evidence evidence = Evidence::kNone;
  // The copies on the tapes (take, copy 1 or 2) that pass with the saved bytes, in take
  // order; for a conflict also the other values' count.
  std::vector<std::pair<int, int>> backing;
  int otherValues = 0;
  // Its copies lie where the alignment found a break and another place fitted almost as
  // well: it is not verified by its place alone.
  bool doubtfulPlace = false;
  int copiesSeen = 0;      // copies placed at this record, in all readings
  int tapeCopiesSeen = 0;  // the copies on the tapes (take, copy 1 or 2) among them
  // Unverified: whether the voted bytes sum to the voted check byte, a good sign that the
  // vote is the record although no single copy passes.
  bool voteChecks = false;
  // Unverified: whether two copies on the tapes agree on most of their bytes, as the two
  // copies of a record do however damaged; bytes framed from hiss or silence never do.
  bool copiesAlike = false;
  // Missing because it lies past the last copy the takes hold of its file (a count read
  // too large): nothing on the tape to look at.
  bool pastEnd = false;
  int takesSeen = 0;
  // For a missing record: where it should lie in the first take that reaches it.
  std::optional<Span> expected;
  int expectedTake = -1;
  // Soft values: the copies on the tapes (take, copy 1 or 2) that a soft reading framed and
  // whose ratios were added; for a record verified by one clear copy, combined or repaired,
  // the odds that its value is wrong as the ratios give them (else -1); a repair's flipped
  // bits (0: the first data byte's top bit) and its odds; and per data byte the chance, as
  // the added ratios give it, that every bit of the saved byte is right (empty where no copy
  // has soft values).
  std::vector<std::pair<int, int>> softCopies;
  double softOdds = -1;
  struct RepairMade {
    std::vector<int> flipped;
    long candidates = 0;
    double odds = 0;  // 1 - (255/256)^candidates: a copy beyond the bound passing by chance
  };
  std::optional<RepairMade> repair;
  std::vector<float> confidence;
};

struct Summary {
  int verified = 0, conflict = 0, unverified = 0, missing = 0;
  int combined = 0, repaired = 0;
  void add(Status status);
};

// Whether a reading found a tape file at all: one of its copies passes its check, or its
// two count bytes agree. A reading of noise (a silent channel made loud, hum) frames
// random bytes, and those would only outvote the real ones; it is left out.
bool foundTape(const Reading& reading);

struct MergeResult {
  CountDecision count;
  std::vector<RecordVerdict> records;
  std::vector<bool> used;                          // per reading: foundTape()
  std::vector<std::vector<Placement>> placements;  // per reading, per copy
  Summary summary;
  bool anythingRead = false;  // some reading found a tape file
};

CountDecision decideCount(const std::vector<Reading>& readings, const std::vector<bool>& used,
                          const std::vector<std::vector<Placement>>& placements,
                          std::optional<int> given);

// Merges the pieces of one tape file, its copies placed as `placements` says (per piece,
// per copy): the records of its count, or `atLeast` when copies lie past the count.
MergeResult mergeReadings(const std::vector<Reading>& pieces,
                          std::vector<std::vector<Placement>> placements,
                          std::optional<int> givenCount, int atLeast = 0,
                          const MergeOptions& options = {});

// The placements of pieces whose copies carry their places (CopySeen::record and copy).
std::vector<std::vector<Placement>> placementsOf(const std::vector<Reading>& pieces);

}  // namespace ddv::rescue
