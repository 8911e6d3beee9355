/*
 * Ends the program by throwing ProgramEnd; the error stops build on one another and share
 * kExitError.
 */
#include "platform/program_end.h"

#include <cstring>
#include <utility>

namespace ddv {

void endProgram(int status, std::string message) { throw ProgramEnd{status, std::move(message)}; }

void errorStop(const std::string& what) { throw ProgramEnd{kExitError, what}; }

void errorStop(const std::string& name, const std::string& reason) {
  errorStop(name + ": " + reason);
}

// "read", "a.wav" and ENOENT give "a.wav: cannot read (No such file or directory)".
void errorStopErrno(const std::string& action, const std::string& file, int err) {
  errorStop(file, "cannot " + action + " (" + std::strerror(err) + ")");
}

}  // namespace ddv
