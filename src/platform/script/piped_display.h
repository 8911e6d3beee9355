#pragma once

#include <cstdio>

#include "platform/display.h"

namespace ddv {

// For scripts: answers are read line by line from standard input (the end of input reads
// as an empty line), nothing but the final screen is written: when the program ends its
// 25 rows go to standard output as plain text, trailing blanks trimmed.
//
// With `showQuestions` (a terminal that cannot place text: TERM=dumb) the rows printed
// since the last question, the question's own up to its prompt, are written before each
// answer is read, so that a person sees what is asked; the terminal echoes the answer.
class PipedDisplay : public Display {
 public:
  explicit PipedDisplay(std::FILE* in = stdin, std::FILE* out = stdout, bool showQuestions = false);
  std::optional<std::string> readLine(Screen screen, std::size_t maxLength) override;
  void finish(Screen screen) override;

 private:
  void showQuestion(const Console& console);

  std::FILE* in_;
  std::FILE* out_;
  bool showQuestions_;
  int shownRow_ = 0;  // the row of the last question shown
};

}  // namespace ddv
