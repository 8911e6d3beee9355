#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "prep/settings.h"

namespace ddv::prep {

struct Options {
  std::string input;
  std::string output;
  Settings settings;
  std::string reportPath;  // --report: the report as JSON there too
  bool analyse = false;    // --analyse: the report only, no output file
  bool quiet = false;
  bool force = false;  // --force: replace a file of another kind
};

// Registers the tool's options on `line`, each setting its part of `options` when read, and
// the names that follow them: the recording and the WAV file to write (the recording
// alone with --analyse).
void addOptions(CommandLine& line, Options& options);

// The --help text.
std::string usageText();

}  // namespace ddv::prep
