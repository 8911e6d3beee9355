#pragma once

#include <optional>
#include <string>

namespace ddv {

class Console;
struct Platform;

// What shows the virtual screen to a person (or to a test) and brings the answers in.
// The decoder never knows which one is attached.
class Frontend {
 public:
  virtual ~Frontend() = default;

  // Reads one answer of at most `maxLength` characters, echoing it onto the console as it
  // is typed. Returns nothing at the end of input.
  virtual std::optional<std::string> readLine(Platform& io, std::size_t maxLength) = 0;

  // Shows what changed on the screen; called often during the scan, so it must be cheap
  // when nothing is due.
  virtual void refresh(Platform&) {}

  // Called when the program enters graphics mode, after the framebuffer is set up.
  virtual void enterGraphics(Platform&) {}

  // Called once when the program ends, on every path: restores the terminal and leaves
  // the final screen where the user can read it.
  virtual void finish(Platform&) {}
};

}  // namespace ddv
