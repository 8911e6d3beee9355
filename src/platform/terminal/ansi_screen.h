#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"

namespace ddv {

// The ANSI colour (0-7 normal, 8-15 bright) that shows a PC text colour. The PC counts
// blue as 1 and red as 4; ANSI the other way round.
int ansiColour(int pcColour);

// The select-graphic-rendition sequence for a PC text colour on the black PC background.
std::string colourSequence(int pcColour);

// Turns the virtual screen into escape sequences for a VT/ANSI terminal, as a diff against
// what it drew last, so a frame costs bytes only for the cells that changed. The screen is
// drawn at the terminal's top left.
class AnsiScreen {
 public:
  // Without `colours` (NO_COLOR) no colour sequence is sent: the text alone.
  explicit AnsiScreen(bool colours = true) : colours_(colours) {}

  // The sequences that bring the terminal from the last frame to `console`, cursor placed
  // at the console's cursor and shown or hidden. Empty when nothing needs to change.
  std::string frame(const Console& console, bool showCursor);

  // Forgets what was drawn: the next frame clears the terminal and draws every cell (after
  // a resize, or when the terminal may have been written over).
  void invalidate() { valid_ = false; }

 private:
  void moveTo(std::string& out, int row, int column);

  bool colours_;
  std::array<Cell, kRows * kColumns> drawn_{};
  bool valid_ = false;
  int colour_ = -1;  // the colour the terminal writes in; -1 unknown
  int row_ = 0;      // where the terminal's cursor is; 0 unknown
  int column_ = 0;
  int cursorShown_ = -1;  // -1 unknown
};

// The screen's 25 rows for the normal terminal after the program ends: each row's text up
// to its last non-blank, in its colours (default background), colours reset at each row end;
// without `colours`, the text alone.
std::string colouredScreenText(const Console& console, bool colours = true);

}  // namespace ddv
