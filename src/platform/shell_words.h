#pragma once
// Words for a shell: the commands a program suggests and the command lines it records.

#include <string>

namespace ddv {

// A name as a shell reads it back: as it is when it holds nothing a shell would take apart,
// else in single quotes.
std::string shellQuoted(const std::string& name);

// A program's command line as given (before its options are parsed), each word as a shell
// reads it back: what a bag records of the run that made it.
std::string givenCommandLine(const std::string& program, int argc, char** argv);

}  // namespace ddv
