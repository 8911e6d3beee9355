#pragma once

#include <cstdio>

#include "platform/display.h"

namespace ddv {

// For scripts: answers are read line by line from standard input (the end of input reads
// as an empty line), nothing but the final screen is written: when the program ends its
// 25 rows go to standard output as plain text, trailing blanks trimmed.
class PipedDisplay : public Display {
 public:
  explicit PipedDisplay(std::FILE* in = stdin, std::FILE* out = stdout);
  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override;
  void finish(Screen screen) override;

 private:
  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace ddv
