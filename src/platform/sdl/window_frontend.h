#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/frontend.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace ddv {

// The waveform view in a window of its own, wrapped around the text front end.
//
// Until the program enters graphics mode everything goes to the text front end. Entering
// graphics mode opens the window; where none can be opened, the program ends through the
// error stop. When the program ends the window closes first and the text front end then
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
// window (printable characters, Backspace, Enter), echoed onto the console as a terminal
// echoes them; otherwise (piped input) the text front end still reads them. Ctrl-C in the
// window interrupts the program as at the terminal.
class WindowFrontend : public Frontend {
 public:
  WindowFrontend(std::unique_ptr<Frontend> text, bool answerInWindow);
  ~WindowFrontend() override;
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  std::optional<std::string> readLine(Platform& io, std::size_t maxLength) override;
  void refresh(Platform& io) override;
  void enterGraphics(Platform& io) override;
  void finish(Platform& io) override;

 private:
  void open();
  void close();
  void takeEvents();
  void present(const Platform& io, bool withCursor);
  std::optional<std::string> readInWindow(Platform& io, std::size_t maxLength);

  std::unique_ptr<Frontend> text_;
  bool answerInWindow_;
  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint64_t lastFrame_ = 0;     // when the last frame was shown, in milliseconds
  std::uint64_t shownChanges_ = 0;  // the framebuffer's change count in that frame
  bool exposed_ = false;            // the window needs drawing again whatever changed
};

}  // namespace ddv
