/*
 * Hands out the listed answers in order, cut to the allowed length and echoed on the console.
 */
#include "platform/script/headless_display.h"

namespace ddv {

HeadlessDisplay::HeadlessDisplay(std::vector<std::string> answers)
    : answers_(answers.begin(), answers.end()) {}

std::optional<std::string> HeadlessDisplay::readLine(Screen screen, std::size_t maxLength) {
  // Counted first, so a question that finds the list empty counts too.
  ++asked_;
  if (answers_.empty()) return std::nullopt;
  std::string line = answers_.front();
  answers_.pop_front();
  if (line.size() > maxLength) line.resize(maxLength);
  echoAnswer(screen.console, line);
  return line;
}

}  // namespace ddv
