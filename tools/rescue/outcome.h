#pragma once
// What a rescue was asked to do and what came of it: the one value that the record map,
// the record lines, the summary and the JSON report are all made from.

#include <optional>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "rescue/evidence.h"
#include "rescue/merge.h"
#include "rescue/take.h"

namespace ddv::rescue {

// Exit statuses (platform/exit_status.h): done when every record is verified, nothing when
// nothing was recovered (no file written), incomplete when some records are not verified.

struct Settings {
  std::vector<std::string> takes;
  std::string output;
  std::optional<std::string> report;
  std::optional<std::string> html;  // the page of the side
  std::optional<int> count;         // the record count, when known
  std::optional<std::string> name;  // the FIAD header's name field
  int jobs = 0;                     // readings run at once; 0: one per core
  bool quiet = false;
  bool force = false;  // --force: an output may replace a recording
};

struct Outcome {
  std::vector<TakeInfo> takes;
  std::vector<Reading> readings;
  MergeResult merge;
  std::string fiadName;  // as written into the header (at most 10 characters)
  int jobs = 1;          // readings run at once
  bool written = false;
};

// Whether the tape's record count was read as 0 (not given): a header without records,
// most likely from a tone or hiss taken for a data mark.
bool countReadAsZero(const MergeResult& merge);

// The header name: the one asked for, or the output's base name, cut to 10 characters.
std::string fiadNameFor(const Settings& settings);

// Whether any record was recovered: a file is written only then (or for a tape file of
// no records at all).
bool worthWriting(const MergeResult& merge);

int exitStatusOf(const Outcome& outcome);

}  // namespace ddv::rescue
