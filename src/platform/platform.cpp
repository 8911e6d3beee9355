/*
 * Carries questions and screen updates between the program's console and graphics and the display,
 * and turns a pending interrupt into an exception when a line is read or the display polled.
 */
#include "platform/platform.h"

#include <utility>

#include "platform/signals.h"

namespace ddv {

Platform::Platform(Display& display, std::filesystem::path folder)
    : Inputs(std::move(folder)), display_(&display) {}

std::string Platform::askLine(std::string_view prompt) {
  console.print(prompt);
  console.print("? ");
  std::optional<std::string> line = display_->readLine(screen(), kMaxAnswer);
  // Checked before the result is used, so an interrupted read is not recorded as the end of input.
  if (interruptRequested()) throwInterrupt();
  if (!line) inputEnded_ = true;
  console.endLine();
  std::string answer = line.value_or("");
  if (answer.size() > kMaxAnswer) answer.resize(kMaxAnswer);
  return answer;
}

// Keeps what precedes the first comma, without leading blanks: "  AB ,C" gives "AB " and ",C"
// gives an empty string.
std::string textAnswer(std::string_view line) {
  const std::size_t comma = line.find(',');
  if (comma != std::string_view::npos) line = line.substr(0, comma);
  const std::size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(line.substr(start));
}

std::string Platform::askText(std::string_view prompt) { return textAnswer(askLine(prompt)); }

void Platform::enterGraphics() {
  graphics.enter();
  console.setColour(pc::kWhite);
  console.setPainter(&textPainter);
  // Paints the console before the display is told to switch.
  textPainter.paintAll(console);
  display_->enterGraphics(screen());
}

void Platform::poll() {
  if (interruptRequested()) throwInterrupt();
  display_->refresh(screen());
}

}  // namespace ddv
