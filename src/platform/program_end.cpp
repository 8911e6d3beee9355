/*
 * Ends a run by throwing a ProgramEnd, which unwinds the stack until endOf or another handler
 * turns it into an outcome.
 */
#include "platform/program_end.h"

#include <cstring>
#include <exception>
#include <utility>

namespace ddv {

void endProgram(int status, std::string message) { throw ProgramEnd{status, std::move(message)}; }

void errorStop(const std::string& what) { throw ProgramEnd{kExitError, what}; }

void errorStop(const std::string& name, const std::string& reason) {
  errorStop(name + ": " + reason);
}

void errorStopErrno(const std::string& action, const std::string& file, int err) {
  errorStop(file, "cannot " + action + " (" + std::strerror(err) + ")");
}

std::optional<ProgramEnd> endOf(const std::function<void()>& body) {
  try {
    // ProgramEnd does not derive from std::exception, so it needs its own handler; a thrown object
    // of neither kind passes through to the caller.
    body();
  } catch (const ProgramEnd& end) {
    return end;
  } catch (const std::exception& e) {  // an unforeseen failure still ends the run in order
    return ProgramEnd{kExitError, std::string("unforeseen failure: ") + e.what(), true};
  }
  return std::nullopt;
}

}  // namespace ddv
