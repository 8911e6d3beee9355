#pragma once
// Runs the converter itself, headless, on a recording; what it recovered
// (HeadlessResult::recordsRecovered) is the measure of success of every preparation choice.

#include <filesystem>
#include <string>
#include <vector>

#include "driver/headless_conversion.h"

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

}  // namespace ddv::prep
