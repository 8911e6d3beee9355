#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/display.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace ddv::sdl {
struct Library;
}

namespace ddv {

// The waveform view in a window of its own, wrapped around the text display.
//
// Until the program enters graphics mode everything goes to the text display. Entering
// graphics mode opens the window; where none can be opened, the program ends through the
// error stop. When the program ends the window closes first and the text display then
// leaves the final screen on the terminal. Closing the window ends the program at once,
// with nothing saved.
//
// Timing: the scan calls refresh() every 4096 samples. A refresh reads the clock and
// returns unless a sixtieth of a second has passed since the last frame; only then does
// it take the window's events and show the framebuffer, and only if it changed. So the
// scan never waits for the window, and the window is never more than a frame behind.
// Before every keyboard question the window is shown at once, so the user always sees
// what is asked.
//
// The 640 x 350 framebuffer fills a 4:3 picture, as on the monitor it was made for: the
// window opens at the largest whole multiple of 640 x 480 that fits the screen, and when
// it is resized the picture keeps its shape.
//
// Answers: with `answerInWindow` (a person at a terminal) questions are answered in the
// window (printable characters, Backspace, Enter) through the terminal's own line editor,
// so the window and the terminal show the same row, and keys typed at the terminal count
// as well, whichever come first; otherwise (piped input) the text display still reads them. Ctrl-C
// in the window interrupts the program as at the terminal.
class WindowDisplay : public Display {
 public:
  WindowDisplay(std::unique_ptr<Display> text, bool answerInWindow);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override;
  void refresh(Screen screen) override;
  void enterGraphics(Screen screen) override;
  void finish(Screen screen) override;
  void discardTypeahead() override { text_->discardTypeahead(); }

 private:
  void open();
  void close();
  void takeEvents();
  void present(Screen screen, bool withCursor);
  std::optional<std::string> readInWindow(Screen screen, std::size_t maxLength);

  std::unique_ptr<Display> text_;
  bool answerInWindow_;
  bool videoStarted_ = false;
  std::unique_ptr<sdl::Library> sdl_;  // loaded when the window first opens
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint64_t lastFrame_ = 0;     // when the last frame was shown, in milliseconds
  std::uint64_t shownChanges_ = 0;  // the framebuffer's change count in that frame
  bool exposed_ = false;            // the window needs drawing again whatever changed
};

}  // namespace ddv
