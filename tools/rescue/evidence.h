#pragma once
// What the readings of the takes saw: the raw material of a rescue. Every reading of a
// take yields the two record-count bytes and every record copy it framed, each with
// its bytes, its check byte and where it lies in the take.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/tape_format.h"
#include "run/record_events.h"

namespace ddv::rescue {

using ddv::RecordBytes;
using tape::checkByteOf;
using tape::kRecordBytes;

// A stretch of a take, in samples of the take's own timeline (as its file holds them,
// before any resampling or change of speed) and in seconds.
struct Span {
  double startSample = 0;
  double endSample = 0;
  double startSeconds = 0;
  double endSeconds = 0;
};

// One record copy as a reading's framer took it. `record` and `copy` are the framer's
// own labels: it pairs copies by their order alone, so after a missed data mark they
// can be wrong; merging places copies by where they lie instead.
struct CopySeen {
  int record = 0;  // from 1
  int copy = 0;    // 1 or 2
  RecordBytes bytes{};
  std::uint8_t checkRead = 0;
  std::uint8_t checkComputed = 0;
  Span where;  // from the start of its data mark to the end of its check byte

  bool passes() const { return checkRead == checkComputed; }
};

// The record count as one reading read it: both copies on the tape.
struct CountSeen {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  double startSample = 0;  // where the data mark before it starts, in the take's samples
  double endSample = 0;    // where the second count byte ends
  double startSeconds = 0;
};

// Everything one reading of one take saw: of a whole side, every count and every copy in
// the order the framer took them; of one tape file (a piece of a reading, see side.h),
// its count if the take holds it and its copies.
struct Reading {
  int take = 0;                    // index of the take, in the order given
  std::string name;                // which reading: "as recorded", "prepared", "left channel", ...
  double sampleRate = 0;           // of the take
  double takeSamples = 0;          // the take's length, in its samples
  std::optional<CountSeen> count;  // a piece's: the count of its tape file
  std::vector<CountSeen> counts;   // a whole reading's: every tape file's, in order
  std::vector<CopySeen> copies;    // in the order the framer took them
  // Why the reading saw nothing, when it failed (the take could not be opened, held no
  // signal); what it could not read past, and the samples read as 0 (prepared readings).
  std::string failure;
  std::string damage;
  double damagedAt = -1;
  std::size_t nonFinite = 0;
  // A prepared reading's view of the take as a whole, for the page: the stretches prep
  // let through as tape, and the take's level, a peak every `secondsPerPeak`.
  std::vector<Span> tape;
  std::vector<float> peaks;
  double secondsPerPeak = 0;
};

}  // namespace ddv::rescue
