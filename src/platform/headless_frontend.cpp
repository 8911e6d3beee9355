/*
 * Answers each question from a queue filled at construction, until it runs out.
 */
#include "platform/headless_frontend.h"

#include "platform/platform.h"

namespace ddv {

void echoAnswer(Console& console, const std::string& answer) {
  for (char ch : answer) console.print(std::string_view(&ch, 1));
}

HeadlessFrontend::HeadlessFrontend(std::vector<std::string> answers)
    : answers_(answers.begin(), answers.end()) {}

std::optional<std::string> HeadlessFrontend::readLine(Platform& io, std::size_t maxLength) {
  // Counted before the queue is checked, so a question left unanswered counts too.
  ++asked_;
  if (answers_.empty()) return std::nullopt;
  std::string line = answers_.front();
  answers_.pop_front();
  // Cut before the echo, so console and caller get the same text.
  if (line.size() > maxLength) line.resize(maxLength);
  echoAnswer(io.console, line);
  return line;
}

}  // namespace ddv
