#pragma once

namespace ddv {

// Ctrl-C and SIGTERM do not kill the program outright: they raise a flag that the scan
// and the keyboard reads look at, so that the program unwinds to `main`, restores the
// terminal and removes any temporary file before it exits.
void installInterruptHandlers();
bool interruptRequested();
int interruptSignal();          // the signal that raised the flag, 0 if none
[[noreturn]] void throwInterrupt();

}  // namespace ddv
