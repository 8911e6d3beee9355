#pragma once
// Merging the readings of all takes into one best file, with a verdict per record.
//
// Every record gets one of four verdicts:
//   verified    a value passes its check byte with evidence that chance cannot give: two
//               copies on the tapes agree byte for byte (the record's two copies, or its
//               copies in two takes), or one passes and the other, failing, differs from
//               it in a single byte; and no other value has such evidence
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

#include "rescue/evidence.h"
#include "rescue/placement.h"

namespace ddv::rescue {

enum class Status { kVerified, kConflict, kUnverified, kMissing };
std::string_view statusName(Status status);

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
};

struct Summary {
  int verified = 0, conflict = 0, unverified = 0, missing = 0;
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
                          std::optional<int> givenCount, int atLeast = 0);

// The placements of pieces whose copies carry their places (CopySeen::record and copy).
std::vector<std::vector<Placement>> placementsOf(const std::vector<Reading>& pieces);

}  // namespace ddv::rescue
