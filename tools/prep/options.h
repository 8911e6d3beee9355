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

// Registers the tool's options on `line`, each setting its part of `options` when read, and
// the two names that follow them: the recording and the WAV file to write.
void addOptions(CommandLine& line, Options& options);

// The --help text.
std::string usageText();

}  // namespace ddv::prep
