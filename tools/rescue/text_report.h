#pragma once
// The text report: what a person sees at the end of a rescue (the JSON report, report.h, is
// made from the same value): the catalogue (a line per tape file found), then per file the
// record map (one cell per record) and one line for every record that is not verified
// saying where in which take to look (missing records in a row as one line), and a
// summary.

#include <string>
#include <vector>

#include "rescue/outcome.h"

namespace ddv::rescue {

// A time in the take as every report gives it: "1:05.3" (minutes, seconds to `decimals`
// places), rounded first, so that 59.96 s is "1:00.0".
std::string clockText(double seconds, int decimals = 1);

// A count with its noun: "1 record", "3 records".
std::string plural(int n, const char* one, const char* many);

// A byte as two lower-case hexadecimal digits: "0a".
std::string hexByte(int value);

// Records per row of the map.
inline constexpr int kMapColumns = 16;

// The map: a row per 16 records, labelled with their numbers, a letter per record (V
// verified, S combined, R repaired, C conflict, U unverified, M missing), each on its colour
// when `colour`; then the legend (combined and repaired only where there are some). Empty
// when there are no records. A fragment holding its file's end (`fromEnd`) is numbered from
// that end, as the page's grid and the report's from_end number it, under fromEndNote.
std::string recordMap(const MergeResult& merge, bool colour, bool fromEnd = false);

// What the records of a fragment holding its file's end are, and how they are numbered.
std::string fromEndNote(int records);
// "record 5", or in a fragment numbered from its file's end (of `records`) "record 5, 24
// from the end": how the lines, the page and the map name a record.
std::string recordName(int number, int records, bool fromEnd);

// One line per take that says where it came from (its label, date, device, software and
// note), and one per take that was not read because an earlier one holds the same bytes.
std::vector<std::string> takeNotes(const Outcome& outcome);

// One line per take read that shows the deck: how fast the tape ran (and how that went along
// the take), wow and flutter, the tape signal's level, the channel or mix prep took and
// which way the signal first goes. rescue/deck.h measures them.
std::vector<std::string> deckNotes(const Outcome& outcome);

// What went wrong with the takes, one line each, for standard error: a take left out, one
// read only up to some point, one that changed while it was read, samples read as 0.
std::vector<std::string> takeProblems(const Outcome& outcome);

// What was asked and could not be used: --count, on a side of more than one file.
std::vector<std::string> unusedSettings(const Settings& settings, const Outcome& outcome);

// A line per tape file: "file 2: 24 records (count agreed): 22 verified, 1 conflict,
// 1 unverified, 0 missing; incomplete; in take1.wav at 0:30.512 to 0:41.020 (samples 1345579
// to 1809000), 3.0 % slow; written as out/side02": to the millisecond and the sample, where
// to cut.
std::vector<std::string> catalogue(const Outcome& outcome);

// The heading of a file's map when the side holds more than one: "file 2 (out/side02):".
std::string fileHeading(const Outcome& outcome, const SideFile& file);

// One line per record of `file` that is not verified (and per record verified by one copy:
// one the other bears out, or one read clearly); records in a row with the same verdict,
// saved from copies in the same take, are one line ("records 64–133: conflict: ..."). A
// record with soft values names its least confident bytes.
std::vector<std::string> recordLines(const Outcome& outcome, const SideFile& file);
// The line of one record alone ("record 3: unverified: ..."); empty for a record verified by
// two copies.
std::string recordLine(const Outcome& outcome, const SideFile& file, const RecordVerdict& verdict);

// What the soft values say of a record's saved bytes (RecordVerdict::confidence, not empty):
// "confidence: byte 17 0.62, byte 3 0.91 (2 bytes below 0.99)", the least sure three first,
// or "confidence above 0.99 in every byte".
std::string confidenceText(const std::vector<float>& confidence);

// One file: "24 records (count agreed): 22 verified, 1 conflict, 1 unverified, 0 missing;
// GAME written". A side: "3 tape files: 2 whole, 1 incomplete, 0 fragments; 3 written
// into out/". With -o FILE and more files: which one was written and the command that
// writes them all.
std::vector<std::string> summaryLines(const Settings& settings, const Outcome& outcome);

// Everything a person sees at the end, as main prints it: the takes' notes, the deck, the catalogue
// (with more than one file, or a folder), each file's map and record lines, the summary.
std::string rescueText(const Settings& settings, const Outcome& outcome, bool colour);

// Whether text for `fd` may be coloured: a terminal, TERM not "dumb", and NO_COLOR unset
// or empty.
bool colourWanted(int fd);

}  // namespace ddv::rescue
