#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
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

  struct Options {
    bool colours = true;  // off: no colour sequences (NO_COLOR)
    std::FILE* finalScreen =
        nullptr;  // the final screen as plain text here; null: onto the terminal
  };

  // Takes over the terminal: raw keyboard mode, alternate screen, no cursor.
  TerminalDisplay(int inFd, int outFd, Options options);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override;
  void refresh(Screen screen) override;
  // Gives the terminal back and leaves the final screen's text on it (or where the
  // options send it). Keys typed and not read are dropped, so none reach the shell.
  void finish(Screen screen) override;
  void discardTypeahead() override;
  LineEditor::Step feedTypedKeys(LineEditor& editor) override;

 private:
  void draw(const Console& console, bool showCursor);
  // Feeds the keys kept from earlier reads to `editor` until a line is done.
  LineEditor::Step feedKept(LineEditor& editor);
  void restore();

  int in_;
  int out_;
  Options options_;
  bool active_ = false;
  AnsiScreen screen_{options_.colours};
  std::uint64_t drawnChanges_ = ~std::uint64_t{0};
  std::chrono::steady_clock::time_point nextDraw_{};
  bool shrunk_ = false;     // the terminal is now smaller than the screen
  std::string typedAhead_;  // keys read after the Enter that ended the last answer
};

}  // namespace ddv
