/*
 * Turns the live decoding's verdicts on a tape file's records into text for the screen and the
 * closing message. Each formatter reads a RecordMap and changes nothing, so they can be called in
 * any order. The counts rest on withVerdict(), which scans the verdicts afresh on every call, so
 * no total has to be kept in step with the map.
 */
#include "capture/record_map.h"

#include <algorithm>

namespace ddv::capture {
namespace {

// Without a default case a compiler can warn when RecordRead gains a value that has no letter
// here.
char letterOf(RecordRead read) {
  switch (read) {
    case RecordRead::NotYet:
      return '.';
    case RecordRead::FirstCopy:
      return '+';
    case RecordRead::SecondCopy:
      return '2';
    case RecordRead::BothFailed:
      return 'X';
  }
  // Reached only by a value outside the four enumerators.
  return '?';
}

}  // namespace

// Counts by subtraction, so a record that failed in both copies counts as read: 20 records with 8
// still NotYet give 12.
int RecordMap::read() const {
  return static_cast<int>(reads.size()) - withVerdict(RecordRead::NotYet);
}

int RecordMap::withVerdict(RecordRead verdict) const {
  return static_cast<int>(std::count(reads.begin(), reads.end(), verdict));
}

// The second-copy and bad counts are parts of the records read, not additions to them; a count of
// zero leaves its phrase out.
std::string fileLine(const RecordMap& map, int number) {
  std::string line = "File " + std::to_string(number) + ": " + std::to_string(map.read()) + " of " +
                     std::to_string(map.count) + " records read";
  if (const int second = map.withVerdict(RecordRead::SecondCopy)) {
    line += ", " + std::to_string(second) + " from the second copy";
  }
  if (const int bad = map.withVerdict(RecordRead::BothFailed)) {
    line += ", " + std::to_string(bad) + " bad in both copies";
  }
  if (map.finished) line += "; complete";
  // Its count lies before the take began: the records are counted from the first one here.
  if (!map.countKnown) line += " (a fragment: the take began inside it)";
  return line;
}

std::vector<std::string> fileLines(const FilesRead& files) {
  if (files.empty()) return {"Files: waiting for the first tape file"};
  std::vector<std::string> lines;
  for (std::size_t f = 0; f < files.size(); ++f)
    lines.push_back(fileLine(files[f], static_cast<int>(f + 1)));
  return lines;
}

// The last row may be shorter: 50 records at width 20 give rows of 20, 20 and 10. `width` must be
// above 0, or `start` would never advance.
std::vector<std::string> mapRows(const RecordMap& map, std::size_t width) {
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < map.reads.size(); start += width) {
    std::string row;
    for (std::size_t i = start; i < std::min(map.reads.size(), start + width); ++i) {
      row += letterOf(map.reads[i]);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string whereTakeEnded(const RecordMap& map) {
  if (!map.countKnown || map.finished) return "";
  // Searching from the back finds the last verdict, so a record skipped earlier in the file does
  // not count as the place where the take ended.
  const auto last = std::find_if(map.reads.rbegin(), map.reads.rend(),
                                 [](RecordRead r) { return r != RecordRead::NotYet; });
  // The distance to rend() is the record's number counted from 1: a last verdict at index 10 gives
  // 11, and no verdict at all gives 0.
  const int after = static_cast<int>(map.reads.rend() - last);  // the last record read
  if (after >= map.count) return "";
  const std::string where =
      after == 0 ? std::string("before record 1") : "after record " + std::to_string(after);
  // With 20 records, 19 read gives the singular form, 18 gives "19 and 20", and 11 gives "12 to
  // 20".
  if (after + 1 == map.count)
    return where + ": record " + std::to_string(map.count) + " was not recorded";
  return where + ": records " + std::to_string(after + 1) +
         (after + 2 == map.count ? " and " : " to ") + std::to_string(map.count) +
         " were not recorded";
}

}  // namespace ddv::capture
