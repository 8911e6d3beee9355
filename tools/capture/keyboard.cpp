/*
 * Polls a descriptor for an ending key without waiting. The constructor switches a terminal to
 * key-by-key input, and the destructor restores the saved settings. For other input, endPressed
 * keeps its place in the line between calls.
 */
#include "capture/keyboard.h"

#include <poll.h>
#include <unistd.h>

namespace ddv::capture {

Keyboard::Keyboard(int fd) : fd_(fd) {
  if (::isatty(fd_) && ::tcgetattr(fd_, &original_) == 0) {
    termios keys = original_;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    // Ctrl-Z would stop the recorder while the card goes on: that sound would be lost.
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    terminal_ = ::tcsetattr(fd_, TCSANOW, &keys) == 0;
  }
}

Keyboard::~Keyboard() {
  if (terminal_) ::tcsetattr(fd_, TCSANOW, &original_);
}

bool Keyboard::endPressed() {
  while (!ended_) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) return false;
    char key = 0;
    const ssize_t n = ::read(fd_, &key, 1);
    if (n <= 0) {
      // Reading 0 bytes ends a pipe for good; on a terminal, with VMIN 0, it only means that no
      // key is there.
      ended_ = !terminal_ && n == 0;
      return false;
    }
    if (terminal_) {
      if (key == 'q' || key == 'Q') {
        key_ = "q";
        return true;
      }
      if (key == '\n' || key == '\r') return true;
      continue;
    }
    if (key == '\n') {
      if (lineStart_ || lineIsQ_) {
        key_ = lineIsQ_ ? "q" : "Enter";
        return true;
      }
      lineStart_ = true;
      lineIsQ_ = false;
      continue;
    }
    // Only a whole line "q" counts: in "qu" the second byte clears lineIsQ_ again.
    lineIsQ_ = lineStart_ && (key == 'q' || key == 'Q');
    lineStart_ = false;
  }
  return false;
}

}  // namespace ddv::capture
