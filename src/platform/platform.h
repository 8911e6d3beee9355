#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/graphics_text_painter.h"
#include "platform/inputs.h"

namespace ddv {

// The services a run with a screen reaches the world through: what it reads from (Inputs),
// the text console, the graphics screen, keyboard questions and the display that shows them.
struct Platform : Inputs {
  explicit Platform(Display& display, std::filesystem::path dataFolder = {});

  Console console;
  Graphics graphics;
  // Paints the console into the graphics screen once graphics mode is on.
  GraphicsTextPainter textPainter{graphics};

  Display& display() { return *display_; }
  // The part of the services a display reaches.
  // Text kept back is printed first, so a display always sees the whole screen.
  Screen screen() {
    console.settle();
    return Screen{console, graphics};
  }

  // Prints the prompt and "? ", reads one line (at most 255 characters), echoes it and
  // ends the line. Returns the line as read; at the end of input an empty line.
  std::string askLine(std::string_view prompt);
  // A text answer: the line up to its first comma, leading blanks dropped.
  std::string askText(std::string_view prompt);
  bool inputEnded() const { return inputEnded_; }
  // Before a question of the scan or the save step: keys typed while it ran are dropped.
  void discardTypeahead() { display_->discardTypeahead(); }

  // Enters graphics mode (640 x 350, text and drawing colour 15); from then on the
  // console is painted into the framebuffer too.
  void enterGraphics();

  // Called every few thousand samples: notices an interrupt and lets the display
  // show the screen when a refresh is due.
  void poll();

 private:
  Display* display_;
  bool inputEnded_ = false;
};

// The text answer rule on its own: up to the first comma, leading blanks dropped,
// trailing blanks kept.
std::string textAnswer(std::string_view line);

}  // namespace ddv
