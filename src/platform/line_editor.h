#pragma once

#include <cstddef>
#include <string>

#include "platform/console.h"

namespace ddv {

// Line input from a keyboard in raw mode, one byte at a time: printable characters are
// added (up to the longest answer) and echoed onto the console, Backspace (DEL or BS)
// takes back the last one, Enter ends the line and Ctrl-D on an empty line ends the
// input. Other control keys and the escape sequences of cursor and function keys are
// ignored, so they cannot write over the screen.
class LineEditor {
 public:
  enum class Step { kMore, kLineDone, kInputEnded };
  // The bytes of the editing keys, for a keyboard that reports keys rather than bytes.
  static constexpr unsigned char kEnter = '\r';
  static constexpr unsigned char kBackspace = 0x08;

  LineEditor(Console& console, std::size_t maxLength);

  Step feed(unsigned char byte);
  const std::string& text() const { return text_; }

 private:
  enum class Escape { kNone, kStarted, kSequence };

  void eraseLast();

  Console& console_;
  std::size_t maxLength_;
  std::string text_;
  Escape escape_ = Escape::kNone;
};

}  // namespace ddv
