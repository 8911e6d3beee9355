#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/terminal/ansi_screen.h"

namespace ddv {

// Shows the virtual screen on a VT/ANSI terminal, in the alternate screen while the
// program runs, and reads answers in raw mode with our own line editing.
//
// Drawing: a frame is a diff against the last one. During the scan a frame is drawn at
// most about 30 times a second, however often the screen changes, so printing never
// slows the scan; before every keyboard question and after every key one is drawn at once.
//
// Every way out restores the terminal: `finish` (the normal path of `main`, also taken
// after the error stop and an interrupt), the destructor, std::terminate, and Ctrl-Z
// (restored while stopped, raw again when continued). Ctrl-C still raises SIGINT.
class TerminalDisplay : public Display {
 public:
  // Why this terminal cannot show the program (it is smaller than 80 x 25), or nothing.
  static std::optional<std::string> sizeProblem(int outFd);

  // Takes over the terminal: raw keyboard mode, alternate screen, no cursor.
  TerminalDisplay(int inFd, int outFd);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override;
  void refresh(Screen screen) override;
  // Gives the terminal back and leaves the final screen's text on it.
  void finish(Screen screen) override;

 private:
  void draw(const Console& console, bool showCursor);
  void restore();

  int in_;
  int out_;
  bool active_ = false;
  AnsiScreen screen_;
  std::uint64_t drawnChanges_ = ~std::uint64_t{0};
  std::chrono::steady_clock::time_point nextDraw_{};
  bool shrunk_ = false;     // the terminal is now smaller than the screen
  std::string typedAhead_;  // keys read after the Enter that ended the last answer
};

}  // namespace ddv
