#pragma once

#include <csignal>

namespace ddv {

// Ctrl-C and SIGTERM do not kill the program outright: they raise a flag that the scan
// and the keyboard reads look at, so that the program unwinds to `main`, restores the
// terminal and removes any temporary file before it exits.
void installInterruptHandlers();
bool interruptRequested();
int interruptSignal();  // the signal that raised the flag, 0 if none
[[noreturn]] void throwInterrupt();

// A temporary file that must not outlive the program. A program that has not installed
// the handlers above (the tools) is ended outright by SIGINT, SIGTERM and SIGHUP: a
// handler then removes every remembered file first. Its name is copied in advance, so
// the handler only unlinks. Returns the slot to forget, or -1 when every slot is taken.
int rememberTemporary(const char* path);
void forgetTemporary(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a temporary file and
// its remembered name appear, and go on a rename, together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace ddv
