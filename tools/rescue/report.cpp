/*
 * Turns the outcome of a rescue into one ordered JSON object, and that object into text. The work
 * goes from the outside in: takes, readings and files each become a list, a file holds its
 * positions and records, and a record holds the copies behind it. The functions keep no state and
 * change nothing in the outcome, but they index its vectors by the numbers stored in it, so takes,
 * readings, pieces and placements must stay in the order the merge saw. A value that is not known
 * goes out as null instead of being dropped. The outcome has to be filled in first: rescueTakes
 * sets the manifest and the removed and left files before it asks for the report.
 */
#include "rescue/report.h"

#include <algorithm>
#include <cmath>

#include "platform/command_line.h"
#include "platform/json_text.h"
#include "platform/output_file.h"
#include "rescue/deck.h"

namespace ddv::rescue {
namespace {

// Fields in the order docs/rescue.md describes them.
using json = nlohmann::ordered_json;

// Positions to the microsecond: finer than a sample at any rate in use.
double seconds(double value) { return std::round(value * 1e6) / 1e6; }

// An empty string stands for "not known" in the outcome, so a reader of the report meets null and
// never has to test for "".
json textOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Null when the take says nothing of where it came from.
json provenanceJson(const prep::TakeTags& tags) {
  if (tags.empty()) return nullptr;
  return {{"label", textOrNull(tags.label)},
          {"note", textOrNull(tags.note)},
          {"date", textOrNull(tags.date)},
          {"device", textOrNull(tags.device)},
          {"software", textOrNull(tags.software)}};
}

// Percent and cells a second to 3 decimals, dB to 1.
double rounded(double value, int decimals) {
  // Scales, rounds to a whole number and scales back; halves go away from zero. With 1 decimal,
  // -12.37 becomes -123.7, then -124, then -12.4.
  const double unit = std::pow(10.0, decimals);
  return std::round(value * unit) / unit;
}

// An absent measurement stays null, so that it can't be taken for a measured 0.
json optionalJson(const std::optional<double>& value, int decimals) {
  return value ? json(rounded(*value, decimals)) : json(nullptr);
}

// Null as a whole when no speed was found; wow can be missing on its own, and is then null inside
// an object that is otherwise filled.
json speedJson(const std::optional<Speed>& speed) {
  if (!speed) return nullptr;
  return {{"cells_per_second", rounded(speed->cellsPerSecond, 3)},
          {"off_nominal_percent", rounded(speed->offNominal, 3)},
          {"wow_percent", optionalJson(speed->wow, 3)},
          {"copies", speed->copies}};
}

// drift is a list even with no points in it, while the single measures turn null. Its times are
// rounded to the millisecond, coarser than the positions elsewhere in the report.
json deckJson(const DeckHealth& deck) {
  json drift = json::array();
  for (const SpeedPoint& point : deck.drift)
    drift.push_back({{"seconds", rounded(point.seconds, 3)},
                     {"cells_per_second", rounded(point.cellsPerSecond, 3)}});
  return {{"speed", speedJson(deck.speed)},
          {"drift", drift},
          {"flutter_percent", optionalJson(deck.flutter, 3)},
          {"level_db", optionalJson(deck.levelDb, 1)},
          {"channel", textOrNull(deck.channel)},
          {"polarity", textOrNull(polarityText(deck.polarity))}};
}

// A take that is unreadable or the same as an earlier one gets a null deck, whatever the caller
// passes, because rescueTakes plans no readings of such a take. A negative damagedAt means no
// damage, so damage at 0 seconds is still reported as 0. "problem" can be set on a take that was
// read: noteTakeProblems puts the damage there too.
json inputJson(const TakeInfo& take, const DeckHealth& deck) {
  return {
      {"file", take.path},
      {"name", take.name},
      {"size", take.size},
      {"sha256", take.sha256},
      {"format", take.format},
      {"sample_rate", take.sampleRate},
      {"channels", take.channels},
      {"bits", take.bitsPerSample},
      {"seconds", seconds(take.seconds())},
      {"same_as", take.sameAs.empty() ? json(nullptr) : json(take.sameAs)},
      {"problem", take.problem.empty() ? json(nullptr) : json(take.problem)},
      {"read", !take.unreadable},
      {"changed", take.changed},
      {"damaged_at_seconds", take.damagedAt >= 0 ? json(seconds(take.damagedAt)) : json(nullptr)},
      {"non_finite_samples", take.nonFinite},
      {"provenance", provenanceJson(take.provenance)},
      {"pulse_image", take.pulseImage.empty() ? json(nullptr)
                                              : json{{"file", take.pulseImage},
                                                     {"reading", take.pulseReading},
                                                     {"bytes", take.pulseImageBytes}}},
      {"deck", take.unreadable || !take.sameAs.empty() ? json(nullptr) : deckJson(deck)}};
}

// Sample numbers are whole numbers.
std::int64_t sample(double value) { return std::llround(value); }

// index counts in outcome.readings, and readingUsed must hold an entry for each of them in the
// same order; sorting one without the other would mark the wrong readings as used.
json readingJson(const Outcome& outcome, std::size_t index) {
  const Reading& reading = outcome.readings[index];
  int passing = 0;
  // Each copy whose check passes adds 1, so "passing" is at most "copies".
  for (const CopySeen& copy : reading.copies) passing += copy.passes();
  json counts = json::array();
  for (const CountSeen& count : reading.counts)
    counts.push_back(json::array({count.first, count.second}));
  return {{"take", outcome.takes[static_cast<std::size_t>(reading.take)].name},
          {"reading", reading.name},
          {"counts", counts},
          {"copies", reading.copies.size()},
          {"passing", passing},
          {"used", static_cast<bool>(outcome.readingUsed[index])}};
}

// Assigning to a key that exists replaces its value in place, and a new key goes to the end. A
// record has these four as nulls already and keeps its order; a file's position gets them after
// its level.
void putSpan(json& record, const Span& span) {
  record["start_seconds"] = seconds(span.startSeconds);
  record["end_seconds"] = seconds(span.endSeconds);
  record["start_sample"] = sample(span.startSample);
  record["end_sample"] = sample(span.endSample);
}

// The copies on the tapes behind a record's saved value, each with the readings that passed
// it with those bytes.
json backingJson(const Outcome& outcome, const SideFile& file, const RecordVerdict& verdict) {
  json backing = json::array();
  // Each entry is a take's index and a copy's number on that take.
  for (const auto& [take, copy] : verdict.backing) {
    json readings = json::array();
    // These numbers index the file's pieces, not outcome.readings: a piece is the part of a
    // reading that belongs to this file.
    for (const int r : verdict.passingReadings) {
      const Reading& piece = file.pieces[static_cast<std::size_t>(r)];
      if (piece.take != take) continue;
      // Being among the passing readings is not enough, as the reading may have passed another
      // copy of the record. With copies 1 and 2 of a take as backing, a reading that passed only
      // copy 2 is listed under copy 2 alone. The bytes are compared as well, so a copy that passes
      // with another value does not count.
      const bool here = std::any_of(piece.copies.begin(), piece.copies.end(),
                                    [&, copy = copy](const CopySeen& c) {
                                      return c.record == verdict.number && c.copy == copy &&
                                             c.passes() && c.bytes == verdict.bytes;
                                    });
      if (here) readings.push_back(piece.name);
    }
    // The copy is listed even when no reading was found for it; its "readings" is then an empty
    // list.
    backing.push_back({{"take", outcome.takes[static_cast<std::size_t>(take)].name},
                       {"copy", copy},
                       {"readings", readings}});
  }
  return backing;
}

json softCopiesJson(const Outcome& outcome, const RecordVerdict& verdict) {
  json copies = json::array();
  for (const auto& [take, copy] : verdict.softCopies)
    copies.push_back(
        {{"take", outcome.takes[static_cast<std::size_t>(take)].name}, {"copy", copy}});
  return copies;
}

// Four decimals: the confidence is a chance, finer steps say nothing more.
json confidenceJson(const RecordVerdict& verdict) {
  // With no confidence at all the field is null, not an empty list. Otherwise it has one number
  // per entry, in order: 0.98766 goes out as 0.9877.
  if (verdict.confidence.empty()) return nullptr;
  json bytes = json::array();
  for (const float c : verdict.confidence) bytes.push_back(std::round(c * 1e4) / 1e4);
  return bytes;
}

// The fields that depend on where the value came from are first set to null and filled in below.
// That gives every record the same keys in the same order, whether it was read or not.
// "vote_checks" has a value only for an unverified record, and negative odds mean there are none.
json recordJson(const Outcome& outcome, const SideFile& file, const RecordVerdict& verdict) {
  json record = {
      {"number", verdict.number},
      {"status", statusName(verdict.status)},
      {"take", nullptr},
      {"reading", nullptr},
      {"copy", nullptr},
      {"start_seconds", nullptr},
      {"end_seconds", nullptr},
      {"start_sample", nullptr},
      {"end_sample", nullptr},
      {"check_read", nullptr},
      {"check_computed", nullptr},
      {"agreeing", verdict.agreeing},
      {"agreeing_copies", verdict.agreeingCopies},
      {"passing_readings", verdict.passingReadings},
      {"copies_seen", verdict.copiesSeen},
      {"tape_copies_seen", verdict.tapeCopiesSeen},
      {"takes_seen", verdict.takesSeen},
      {"vote_checks",
       verdict.status == Status::kUnverified ? json(verdict.voteChecks) : json(nullptr)},
      {"past_end", verdict.pastEnd},
      {"evidence", evidenceName(verdict.evidence)},
      {"backing", backingJson(outcome, file, verdict)},
      {"other_values", verdict.otherValues},
      {"doubtful_place", verdict.doubtfulPlace},
      {"from_end", file.fromEnd ? json(numberFromEnd(file, verdict.number)) : json(nullptr)},
      {"soft_copies", softCopiesJson(outcome, verdict)},
      {"odds", verdict.softOdds >= 0 ? json(verdict.softOdds) : json(nullptr)},
      {"repair", verdict.repair ? json{{"flipped", verdict.repair->flipped},
                                       {"candidates", verdict.repair->candidates},
                                       {"odds", verdict.repair->odds}}
                                : json(nullptr)},
      {"confidence", confidenceJson(verdict)}};
  // source holds two indexes: the piece within the file, and the copy's place in that piece's
  // list. placements is indexed by the same pair, so the two must stay in step.
  if (verdict.source) {
    const Reading& reading = file.pieces[static_cast<std::size_t>(verdict.source->reading)];
    const CopySeen& copy = reading.copies[static_cast<std::size_t>(verdict.source->copy)];
    const Placement& place =
        file.merge.placements[static_cast<std::size_t>(verdict.source->reading)]
                             [static_cast<std::size_t>(verdict.source->copy)];
    record["take"] = outcome.takes[static_cast<std::size_t>(reading.take)].name;
    record["reading"] = reading.name;
    // The copy's number on the tape as the merge placed it, not the index source->copy used above.
    record["copy"] = place.copy;
    putSpan(record, copy.where);
    record["check_read"] = copy.checkRead;
    record["check_computed"] = copy.checkComputed;
  } else if (verdict.expected) {
    // With no source but an expected place, only the take and the span are filled in, to show
    // where on the tape to look; reading, copy and both checks stay null. With neither, the place
    // stays null too.
    record["take"] = outcome.takes[static_cast<std::size_t>(verdict.expectedTake)].name;
    putSpan(record, *verdict.expected);
  }
  return record;
}

json fileJson(const Outcome& outcome, const SideFile& file) {
  json positions = json::array();
  // The file's speed where the most of its copies passed.
  std::optional<Speed> best;
  for (const FileInTake& in : file.takes) {
    json breaks = json::array();
    for (const double at : in.breaks) breaks.push_back(seconds(at));
    json position = {{"take", outcome.takes[static_cast<std::size_t>(in.take)].name},
                     {"counted", in.counted},
                     {"end_seen", in.endSeen},
                     {"breaks", breaks},
                     {"copies", in.copies}};
    // A take may give no speed for this file; its position then says null and it has no part in
    // the choice of the best.
    const std::optional<Speed> speed = speedOfFile(file, in.take);
    // Only a strictly greater number replaces the best, so the earlier take wins a tie: with 12,
    // 20 and 20 copies the second take's speed is kept.
    if (speed && (!best || speed->copies > best->copies)) best = speed;
    position["speed"] = speedJson(speed);
    position["level_db"] = optionalJson(levelOfFile(outcome.readings, in), 1);
    putSpan(position, in.where);
    positions.push_back(position);
  }
  const CountDecision& count = file.merge.count;
  json votes = json::array();
  // A vote's weight in copies need not be whole; seconds() is used here only for its rounding to
  // six decimals, the value is no time.
  for (const CountVote& vote : count.votes)
    votes.push_back({{"value", vote.value}, {"copies", seconds(vote.copies)}});
  json records = json::array();
  for (const RecordVerdict& verdict : file.merge.records)
    records.push_back(recordJson(outcome, file, verdict));
  // The counts by status are the merge's own; only the total beside them is taken from the length
  // of the record list.
  const Summary& s = file.merge.summary;
  return {{"number", file.number},
          {"status", fileStatusName(file.status)},
          {"output", file.outputName.empty() ? json(nullptr) : json(file.outputName)},
          {"name", file.fiadName},
          {"written", file.written},
          {"positions", positions},
          {"speed", speedJson(best)},
          {"record_count",
           {{"value", count.count},
            {"decided_by", countSourceName(count.source)},
            {"votes", votes},
            {"read", file.countRead ? json(*file.countRead) : json(nullptr)}}},
          {"from_end", file.fromEnd},
          {"records", records},
          {"summary",
           {{"records", file.merge.records.size()},
            {"verified", s.verified},
            {"combined", s.combined},
            {"repaired", s.repaired},
            {"conflict", s.conflict},
            {"unverified", s.unverified},
            {"missing", s.missing}}}};
}

}  // namespace

// rescueTakes calls this before it commits the outputs, so "written" speaks of files that are
// finished but not yet in place; if the commit fails, it throws and clears those flags.
json reportJson(const Settings& settings, const Outcome& outcome) {
  json report;
  report["tool"] = "deduvidiro-rescue";
  report["version"] = suiteVersion();
  report["run"] = {{"date", outcome.runDate}, {"command_line", textOrNull(settings.commandLine)}};
  report["inputs"] = json::array();
  // The position in takes is the take's number, the one that readings carry, so unreadable and
  // repeated takes keep their entries here and the numbers after them don't shift.
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    report["inputs"].push_back(
        inputJson(outcome.takes[t], deckOfTake(outcome.readings, static_cast<int>(t))));
  }
  report["settings"] = {{"output", settings.output},
                        {"name", settings.name ? json(*settings.name) : json(nullptr)},
                        {"count", settings.count ? json(*settings.count) : json(nullptr)},
                        {"jobs", outcome.jobs}};
  report["readings"] = json::array();
  for (std::size_t r = 0; r < outcome.readings.size(); ++r)
    report["readings"].push_back(readingJson(outcome, r));

  report["files"] = json::array();
  // Sums the files' summaries status by status; a status added to Summary needs a line here, in
  // the totals below and in fileJson.
  Summary all;
  for (const SideFile& file : outcome.side.files) {
    report["files"].push_back(fileJson(outcome, file));
    const Summary& s = file.merge.summary;
    all.verified += s.verified;
    all.combined += s.combined;
    all.repaired += s.repaired;
    all.conflict += s.conflict;
    all.unverified += s.unverified;
    all.missing += s.missing;
  }
  // Counted from the record lists and not by adding up the statuses, as in each file's own
  // summary.
  int records = 0;
  for (const SideFile& file : outcome.side.files)
    records += static_cast<int>(file.merge.records.size());
  report["summary"] = {{"files", outcome.side.files.size()}, {"records", records},
                       {"verified", all.verified},           {"combined", all.combined},
                       {"repaired", all.repaired},           {"conflict", all.conflict},
                       {"unverified", all.unverified},       {"missing", all.missing}};
  // "manifest", "removed" and "left" are filled only when FIAD files go into a folder outside a
  // bag; otherwise the first is null and the lists have nothing from this run.
  report["output"] = {
      {"file", settings.output},
      {"folder", outcome.toFolder},
      {"written", outcome.written},
      {"all_files_command",
       outcome.allFilesCommand.empty() ? json(nullptr) : json(outcome.allFilesCommand)},
      {"manifest", outcome.manifest.empty() ? json(nullptr) : json(outcome.manifest)},
      {"removed", outcome.removedFiles},
      {"left", outcome.otherFiles}};
  report["exit_status"] = exitStatusOf(outcome);
  return report;
}

std::string reportText(const json& report) { return jsonText(report); }

}  // namespace ddv::rescue
