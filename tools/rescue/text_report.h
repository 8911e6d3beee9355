#pragma once
// The text report: what a person sees at the end of a rescue (the JSON report, report.h, is
// made from the same value): the record map (one cell per record), one
// line for every record that is not verified saying where in which take to look, and a
// summary line.

#include <string>
#include <vector>

#include "rescue/outcome.h"

namespace ddv::rescue {

// Records per row of the map.
inline constexpr int kMapColumns = 16;

// The map: a row per 16 records, labelled with their numbers, a letter per record (V
// verified, C conflict, U unverified, M missing), each on its colour when `colour`; then
// the legend. Empty when there are no records.
std::string recordMap(const MergeResult& merge, bool colour);

// One line per take that was not read because an earlier one holds the same bytes.
std::vector<std::string> takeNotes(const Outcome& outcome);

// What went wrong with the takes, one line each, for standard error: a take left out, one
// read only up to some point, one that changed while it was read, samples read as 0.
std::vector<std::string> takeProblems(const Outcome& outcome);

// One line per record that is not verified.
std::vector<std::string> recordLines(const Outcome& outcome);

// "24 records (count agreed): 22 verified, 1 conflict, 1 unverified, 0 missing; GAME written"
std::string summaryLine(const Settings& settings, const Outcome& outcome);

// Whether text for `fd` may be coloured: a terminal, TERM not "dumb", and NO_COLOR unset
// or empty.
bool colourWanted(int fd);

}  // namespace ddv::rescue
