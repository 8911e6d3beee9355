#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_editor.h"

namespace ddv {

class Console;
class Graphics;

// All a display may touch: the text console, which it shows and echoes answers onto,
// and the graphics screen, which it only shows.
struct Screen {
  Console& console;
  const Graphics& graphics;
};

// What shows the virtual screen to a person (or to a test) and brings the answers in:
// the terminal, the piped and headless displays of scripts and tests, and the window.
// The decoder never knows which one is attached.
class Display {
 public:
  virtual ~Display() = default;

  // Reads one answer of at most `maxLength` characters, echoing it onto the console as it
  // is typed. Returns nothing at the end of input.
  virtual std::optional<std::string> readLine(Screen screen, std::size_t maxLength) = 0;

  // Shows what changed on the screen; called often during the scan, so it must be cheap
  // when nothing is due.
  virtual void refresh(Screen) {}

  // Called when the program enters graphics mode, after the framebuffer is set up.
  virtual void enterGraphics(Screen) {}

  // Called once when the program ends, on every path: restores the terminal and leaves
  // the final screen where the user can read it.
  virtual void finish(Screen) {}

  // Forgets the keys typed since the last answer (during the scan), so that a stray key
  // cannot answer a question nobody has read yet.
  virtual void discardTypeahead() {}

  // Feeds the keys typed so far to `editor` without waiting for more: for a display that
  // takes answers from elsewhere as well (the window, from the terminal it was started in).
  // Returns how the line stands.
  virtual LineEditor::Step feedTypedKeys(LineEditor&) { return LineEditor::Step::kMore; }
};

// Echoes an answer onto the console character by character, exactly as read, as a
// terminal shows typing: what a display that reads whole lines shows of them.
void echoAnswer(Console& console, std::string_view answer);

}  // namespace ddv
