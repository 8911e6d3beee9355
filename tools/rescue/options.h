#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "rescue/outcome.h"

namespace ddv::rescue {

// Registers the tool's options on `line`; each sets its part of `settings` when read.
void addOptions(CommandLine& line, Settings& settings);

// Takes the takes that follow the options; throws UsageError when there are none or
// when no output was named.
void takeOperands(const std::vector<std::string>& names, Settings& settings);

// The --help text.
std::string usageText();

}  // namespace ddv::rescue
