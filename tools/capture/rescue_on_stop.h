#pragma once
// The side's files when the take stops (--rescue FOLDER/, --archive FOLDER/): the rescue
// of the take, from the live decoding's reading of it and one reading more (prep's, with
// its measuring pass), and the second receiver's when those leave a record unconfirmed,
// written as deduvidiro-rescue writes them.

#include <string>
#include <vector>

#include "capture/live_decoding.h"
#include "capture/options.h"
#include "prep/tape_gate.h"

namespace ddv::capture {

struct Rescued {
  int status = 0;  // the rescue's exit status
  // Its problems, the line of each file that is not whole, and its summary, for standard
  // error.
  std::vector<std::string> lines;
};

// Rescues the take at options.output, once it is complete, into options.rescueFolder;
// `decoding` is finished, `timeMap` places its samples in the take, whose `frames` were
// recorded. A failure is a status 1 and its line.
Rescued rescueOnStop(const Options& options, LiveDecoding& decoding, const prep::TimeMap& timeMap,
                     std::uint64_t frames);

}  // namespace ddv::capture
