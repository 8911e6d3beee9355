#include "platform/program_end.h"

#include <cstring>
#include <utility>

namespace ddv {

void endProgram(int status, std::string message) { throw ProgramEnd{status, std::move(message)}; }

void errorStop(const std::string& what) { throw ProgramEnd{kExitError, "error: " + what}; }

void errorStopErrno(const std::string& action, const std::string& file, int err) {
  errorStop("cannot " + action + " " + file + ": " + std::strerror(err));
}

}  // namespace ddv
