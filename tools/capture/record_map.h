#pragma once

#include <string>
#include <vector>

#include "run/record_events.h"

namespace ddv::capture {

// The records of the tape file as the live decoding has read them.
struct RecordMap {
  bool countKnown = false;        // the record count has been read
  int count = 0;                  // records in the tape file
  std::vector<RecordRead> reads;  // one per record, from record 1 (run/record_events.h)
  bool finished = false;          // the last record has been read

  int read() const;  // records with a verdict
  int withVerdict(RecordRead verdict) const;
};

// The tape files of a side as the live decoding has read them, in tape order: a file
// begins where its count is read.
using FilesRead = std::vector<RecordMap>;

// "File 3: 12 of 47 records read, 1 bad in both copies".
std::string fileLine(const RecordMap& map, int number);
// A line per file read so far; before the first count: "Files: waiting for the first
// tape file".
std::vector<std::string> fileLines(const FilesRead& files);
// The map itself, one character per record in rows of `width`: '.' not read yet, '+' read
// from its first copy, '2' from its second, 'X' bad in both.
std::vector<std::string> mapRows(const RecordMap& map, std::size_t width);
// Where among the records a take that ended before the tape file did stopped: "after
// record 11: records 12 to 20 were not recorded" (the records after the last one read
// have no verdict: they were never played). Empty before the count, or once every record
// has been read.
std::string whereTakeEnded(const RecordMap& map);

}  // namespace ddv::capture
