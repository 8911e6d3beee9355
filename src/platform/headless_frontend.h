#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace ddv {

// Echoes an answer onto the console character by character, as a terminal shows typing.
void echoAnswer(Console& console, const std::string& answer);

// For tests: answers come from a script, and the screen is inspected afterwards.
class HeadlessFrontend : public Frontend {
 public:
  explicit HeadlessFrontend(std::vector<std::string> answers = {});
  std::optional<std::string> readLine(Platform& io, std::size_t maxLength) override;
  int questionsAsked() const { return asked_; }

 private:
  std::deque<std::string> answers_;
  int asked_ = 0;
};

}  // namespace ddv
