#pragma once

#include <termios.h>

namespace ddv::capture {

// Watches standard input for the keys that end a take: q or Enter. On a terminal the
// keys count as they are pressed (no echo, no line editing; Ctrl-C still interrupts, Ctrl-Z
// does nothing);
// from a pipe a line "q" or an empty line counts. The end of input ends nothing: a take
// started from a script runs until it stops by itself.
class Keyboard {
 public:
  explicit Keyboard(int fd);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Whether an ending key has come since the last call; never waits.
  bool endPressed();
  // The key that ended the take, for the summary: "q" or "Enter".
  const char* keyName() const { return key_; }

 private:
  int fd_;
  bool terminal_ = false;
  bool ended_ = false;  // the input has ended
  termios original_{};
  bool lineStart_ = true;  // from a pipe: the next byte starts a line
  bool lineIsQ_ = false;
  const char* key_ = "Enter";
};

}  // namespace ddv::capture
