#pragma once
// Runs the converter itself, headless, on a recording, and counts what it recovered:
// the measure of success of every preparation choice.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion_runner.h"
#include "driver/state.h"
#include "platform/program_end.h"
#include "platform/script/headless_display.h"

namespace ddv::prep {

struct Conversion {
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramEnd end;
};

// Converts `recording` with the given answers after the recording's name and the
// waveform question ("n"); templates come from `dataFolder` unless the current folder
// has them.
inline Conversion convertHeadless(const std::string& recording,
                                  const std::filesystem::path& dataFolder,
                                  const std::vector<std::string>& laterAnswers) {
  std::vector<std::string> answers = {recording, "n"};
  answers.insert(answers.end(), laterAnswers.begin(), laterAnswers.end());
  HeadlessDisplay display(answers);
  Conversion run;
  Platform io(display, dataFolder);
  run.end = runConversion(*run.state, io);
  return run;
}

// How many of the tape's records the converter took with exactly their true bytes.
template <typename Records>
int recordsRecovered(const State& s, const Records& records) {
  int recovered = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::size_t first = 64 * k + 1;
    if (first + 64 > s.FILEDAT.size()) break;
    recovered += std::equal(records[k].begin(), records[k].end(), &s.FILEDAT[first]);
  }
  return recovered;
}

}  // namespace ddv::prep
