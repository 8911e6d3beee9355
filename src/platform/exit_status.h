#pragma once

// The exit statuses of every program of the suite; each manual page says which of them
// its program uses and when.
namespace ddv {

enum ExitStatus : int {
  kExitDone = 0,        // the work was done: a file saved, or the user chose to end
  kExitError = 1,       // the error stop: a file, device or service failed
  kExitNothing = 2,     // the run ended without a file for a reason the user did not choose
  kExitIncomplete = 3,  // a file was saved, but it lacks records or holds records that failed
  kExitUsage = 64,      // a command line that cannot be followed
};

}  // namespace ddv
