#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/exit_status.h"

namespace ddv {

// Thrown to end the program; `main` catches it, closes files, restores the terminal,
// prints `message` (if any) on standard error and returns `status`.
struct ProgramEnd {
  int status = kExitDone;
  std::string message;
  // Set by endOf for an exception that no routine threw on purpose (it ends the run as the
  // error stop): a fault, which tests and the fuzz target look for.
  bool unforeseen = false;
};

// Ends the program with the given status and an optional line for standard error.
[[noreturn]] void endProgram(int status = kExitDone, std::string message = {});

// The error stop: a console, display or file service failed. `main` prints the message
// after the program's name.
[[noreturn]] void errorStop(const std::string& what);

// The error stop for a failure concerning one file: "name: reason".
[[noreturn]] void errorStop(const std::string& name, const std::string& reason);

// The error stop for a failed system call on a file: "file: cannot ACTION (the system's reason)".
[[noreturn]] void errorStopErrno(const std::string& action, const std::string& file, int err);

// The one place where a run's end is caught (the converter's, a reading's): runs `body` and
// returns nothing when it returned, else how the run ended (a ProgramEnd as thrown; any
// other exception as the error stop naming it).
std::optional<ProgramEnd> endOf(const std::function<void()>& body);

}  // namespace ddv
