#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "prep/prepare.h"

namespace ddv::prep {

struct Options {
  std::string input;
  std::string output;
  Settings settings;
  bool quiet = false;
};

// Registers the tool's options on `line`; each sets its part of `options` when read.
void addOptions(CommandLine& line, Options& options);

// Takes the names that follow the options, the recording and the WAV file to write;
// throws UsageError unless there are exactly two.
void takeFiles(const std::vector<std::string>& names, Options& options);

// The --help text.
std::string usageText();

}  // namespace ddv::prep
