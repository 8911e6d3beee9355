#pragma once

#include <stdexcept>
#include <string>

#include "prep/prepare.h"

namespace ddv::prep {

struct Options {
  std::string input;
  std::string output;
  Settings settings;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// A command line that cannot be followed; the message says why.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the command line (getopt_long rules: options anywhere, "--" ends them).
Options parseOptions(int argc, char** argv);

// The --help text.
std::string usageText();

}  // namespace ddv::prep
