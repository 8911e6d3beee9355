#pragma once
// Runs the converter itself, headless, on a recording, and counts what it recovered:
// the measure of success of every preparation choice.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/headless_conversion.h"
#include "run/state.h"

namespace ddv::prep {

using Conversion = HeadlessResult;

// Converts `recording` with the given answers after the recording's name and the
// waveform question ("n"); the templates come from `dataFolder`.
inline Conversion convertHeadless(const std::string& recording,
                                  const std::filesystem::path& dataFolder,
                                  const std::vector<std::string>& laterAnswers) {
  HeadlessConversion run;
  run.templateFolder = dataFolder;
  run.answers = {recording, "n"};
  run.answers.insert(run.answers.end(), laterAnswers.begin(), laterAnswers.end());
  return ddv::convertHeadless(run);
}

// How many of the tape's records the converter took with exactly their true bytes.
template <typename Records>
int recordsRecovered(const State& s, const Records& records) {
  int recovered = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::size_t first = tape::kRecordBytes * k + 1;
    if (first + tape::kRecordBytes > s.FILEDAT.size()) break;
    recovered += std::equal(records[k].begin(), records[k].end(), &s.FILEDAT[first]);
  }
  return recovered;
}

}  // namespace ddv::prep
