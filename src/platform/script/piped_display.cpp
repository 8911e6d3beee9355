#include "platform/script/piped_display.h"

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/visible_text.h"

namespace ddv {

PipedDisplay::PipedDisplay(std::FILE* in, std::FILE* out, bool showQuestions)
    : in_(in), out_(out), showQuestions_(showQuestions) {}

void PipedDisplay::showQuestion(const Console& console) {
  const int row = console.row();
  std::string text;
  for (int r = row > shownRow_ ? shownRow_ + 1 : row; r < row; ++r) {
    const std::string shown = visibleText(console.rowText(r));
    if (!shown.empty()) text += shown + "\n";
  }
  std::string prompt;
  for (int c = 1; c < console.column() && c <= kColumns; ++c) prompt += console.cell(row, c).ch;
  text += visibleText(prompt);
  shownRow_ = row;
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

std::optional<std::string> PipedDisplay::readLine(Screen screen, std::size_t maxLength) {
  if (showQuestions_) showQuestion(screen.console);
  std::string line;
  bool gotAny = false;
  for (;;) {
    const int ch = std::fgetc(in_);
    if (ch == EOF) {
      if (std::ferror(in_) && errno == EINTR && !interruptRequested()) {
        std::clearerr(in_);
        continue;
      }
      break;
    }
    gotAny = true;
    if (ch == '\n') break;
    if (line.size() < maxLength) line += static_cast<char>(ch);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!gotAny) return std::nullopt;
  echoAnswer(screen.console, line);
  return line;
}

void PipedDisplay::finish(Screen screen) {
  // Answers from a script are echoed on the screen as they were typed, control characters
  // and all; the screen text may end up on a terminal, so those show as caret pairs.
  const std::string text = visibleScreenText(screen.console);
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

}  // namespace ddv
