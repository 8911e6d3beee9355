#include "rescue/report.h"

#include <cmath>

#include "platform/command_line.h"
#include "platform/output_file.h"

namespace ddv::rescue {
namespace {

// Fields in the order docs/rescue.md describes them.
using json = nlohmann::ordered_json;

// Positions to the microsecond: finer than a sample at any rate in use.
double seconds(double value) { return std::round(value * 1e6) / 1e6; }

json inputJson(const TakeInfo& take) {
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
      {"non_finite_samples", take.nonFinite}};
}

json readingJson(const Outcome& outcome, std::size_t index) {
  const Reading& reading = outcome.readings[index];
  int passing = 0;
  for (const CopySeen& copy : reading.copies) passing += copy.passes();
  json count = nullptr;
  if (reading.count) count = json::array({reading.count->first, reading.count->second});
  return {{"take", outcome.takes[static_cast<std::size_t>(reading.take)].name},
          {"reading", reading.name},
          {"count", count},
          {"copies", reading.copies.size()},
          {"passing", passing},
          {"used", static_cast<bool>(outcome.merge.used[index])}};
}

void putSpan(json& record, const Span& span) {
  record["start_seconds"] = seconds(span.startSeconds);
  record["end_seconds"] = seconds(span.endSeconds);
  record["start_sample"] = std::round(span.startSample);
  record["end_sample"] = std::round(span.endSample);
}

json recordJson(const Outcome& outcome, const RecordVerdict& verdict) {
  json record = {{"number", verdict.number},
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
                 {"vote_checks", verdict.status == Status::kUnverified ? json(verdict.voteChecks)
                                                                       : json(nullptr)}};
  if (verdict.source) {
    const Reading& reading = outcome.readings[static_cast<std::size_t>(verdict.source->reading)];
    const CopySeen& copy = reading.copies[static_cast<std::size_t>(verdict.source->copy)];
    const Placement& place =
        outcome.merge.placements[static_cast<std::size_t>(verdict.source->reading)]
                                [static_cast<std::size_t>(verdict.source->copy)];
    record["take"] = outcome.takes[static_cast<std::size_t>(reading.take)].name;
    record["reading"] = reading.name;
    record["copy"] = place.copy;
    putSpan(record, copy.where);
    record["check_read"] = copy.checkRead;
    record["check_computed"] = copy.checkComputed;
  } else if (verdict.expected) {
    record["take"] = outcome.takes[static_cast<std::size_t>(verdict.expectedTake)].name;
    putSpan(record, *verdict.expected);
  }
  return record;
}

}  // namespace

json reportJson(const Settings& settings, const Outcome& outcome) {
  json report;
  report["tool"] = "deduvidiro-rescue";
  report["version"] = suiteVersion();
  report["inputs"] = json::array();
  for (const TakeInfo& take : outcome.takes) report["inputs"].push_back(inputJson(take));
  report["settings"] = {{"output", settings.output},
                        {"name", outcome.fiadName},
                        {"count", settings.count ? json(*settings.count) : json(nullptr)},
                        {"jobs", outcome.jobs}};
  report["readings"] = json::array();
  for (std::size_t r = 0; r < outcome.readings.size(); ++r)
    report["readings"].push_back(readingJson(outcome, r));

  const CountDecision& count = outcome.merge.count;
  json votes = json::array();
  for (const CountVote& vote : count.votes)
    votes.push_back({{"value", vote.value}, {"copies", vote.copies}});
  report["record_count"] = {
      {"value", count.count}, {"decided_by", countSourceName(count.source)}, {"votes", votes}};

  report["records"] = json::array();
  for (const RecordVerdict& verdict : outcome.merge.records)
    report["records"].push_back(recordJson(outcome, verdict));
  const Summary& s = outcome.merge.summary;
  report["summary"] = {{"records", outcome.merge.records.size()},
                       {"verified", s.verified},
                       {"conflict", s.conflict},
                       {"unverified", s.unverified},
                       {"missing", s.missing}};
  report["output"] = {{"file", settings.output}, {"written", outcome.written}};
  report["exit_status"] = exitStatusOf(outcome);
  return report;
}

std::string reportText(const json& report) { return report.dump(2) + "\n"; }

}  // namespace ddv::rescue
