#pragma once

#include <csignal>

namespace ddv {

// Ctrl-C and SIGTERM do not kill the program outright: they raise a flag that the scan
// and the keyboard reads look at, so that the program unwinds to `main`, restores the
// terminal and removes any temporary file before it exits.
void installInterruptHandlers();
// The signals that end the program or raise the flag: SIGINT, SIGTERM, SIGHUP.
sigset_t endingSignals();
bool interruptRequested();
int interruptSignal();  // the signal that raised the flag, 0 if none
[[noreturn]] void throwInterrupt();

// A temporary file, or a folder of them, that must not outlive the program. A program that
// has not installed the handlers above (the tools) is ended outright by SIGINT, SIGTERM and
// SIGHUP: a handler then removes every remembered file first (a folder of temporary files:
// the files in it, then the folder), then every remembered folder that a run made for its
// outputs, if it is empty. Its name is copied in advance, so the handler only unlinks. As
// many may be remembered at once as memory holds. Returns the slot to forget, or -1 when
// the name is too long or no memory is left.
enum class Remembered { File, Folder, MadeFolder };
int rememberTemporary(const char* path, Remembered kind = Remembered::File);
void forgetTemporary(int slot);

// For its lifetime a signal that would end the program waits: held back on this thread,
// and on another thread taken note of by the handler above and acted on when this ends.
// A commit of several files (output_file.h) runs under it, so that a signal finds the
// files all old or all new, never some of each. Not nested.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t saved_;
};

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a temporary file and
// its remembered name appear, and go on a rename, together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask before the hold: for a wait (ppoll) that lets the ending signals in.
  const sigset_t& before() const { return saved_; }

 private:
  sigset_t saved_;
};

}  // namespace ddv
