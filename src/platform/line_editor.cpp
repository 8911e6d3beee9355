#include "platform/line_editor.h"

#include <string_view>

namespace ddv {
namespace {

constexpr unsigned char kEndOfInput = 0x04;  // Ctrl-D
constexpr unsigned char kDelete = 0x7f;
constexpr unsigned char kEsc = 0x1b;

}  // namespace

LineEditor::LineEditor(Console& console, std::size_t maxLength)
    : console_(console), maxLength_(maxLength) {}

LineEditor::Step LineEditor::feed(unsigned char byte) {
  // An escape sequence: ESC, then "[" or "O", parameters, and one final byte.
  if (escape_ == Escape::kStarted) {
    escape_ = byte == '[' || byte == 'O' ? Escape::kSequence : Escape::kNone;
    return Step::kMore;
  }
  if (escape_ == Escape::kSequence) {
    if (byte >= 0x40 && byte <= 0x7e) escape_ = Escape::kNone;
    return Step::kMore;
  }
  if (byte == '\r' || byte == '\n') return Step::kLineDone;
  if (byte == kEndOfInput) return text_.empty() ? Step::kInputEnded : Step::kMore;
  if (byte == kBackspace || byte == kDelete) {
    if (!text_.empty()) eraseLast();
    return Step::kMore;
  }
  if (byte == kEsc) {
    escape_ = Escape::kStarted;
    return Step::kMore;
  }
  if (byte >= 0x20 && byte < 0x7f && text_.size() < maxLength_) {
    const char ch = static_cast<char>(byte);
    text_ += ch;
    console_.print(std::string_view(&ch, 1));
  }
  return Step::kMore;
}

void LineEditor::eraseLast() {
  text_.pop_back();
  // A long answer wraps: its last character may sit in the last column of the row above.
  if (console_.column() == 1) {
    console_.locate(console_.row() - 1, kColumns);
    console_.print(" ");
  }
  console_.backspace();
}

}  // namespace ddv
