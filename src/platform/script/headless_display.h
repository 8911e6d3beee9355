#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/display.h"

namespace ddv {

// For tests and tools: answers come from a list, and the screen is inspected afterwards.
class HeadlessDisplay : public Display {
 public:
  explicit HeadlessDisplay(std::vector<std::string> answers = {});
  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override;
  int questionsAsked() const { return asked_; }

 private:
  std::deque<std::string> answers_;
  int asked_ = 0;
};

}  // namespace ddv
