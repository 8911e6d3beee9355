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

// "Records: 12 of 47 read, 1 bad in both copies"; before the count: "Records: waiting
// for the tape file".
std::string recordsLine(const RecordMap& map);
// The map itself, one character per record in rows of `width`: '.' not read yet, '+' read
// from its first copy, '2' from its second, 'X' bad in both.
std::vector<std::string> mapRows(const RecordMap& map, std::size_t width);
// Where among the records a take that ended before the tape file did stopped: "after
// record 11: records 12 to 20 were not recorded" (the records after the last one read
// have no verdict: they were never played). Empty before the count, or once every record
// has been read.
std::string whereTakeEnded(const RecordMap& map);

}  // namespace ddv::capture
