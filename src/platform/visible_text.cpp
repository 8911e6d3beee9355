#include "platform/visible_text.h"

#include "platform/console.h"

namespace ddv {

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isControlCharacter(c)) {
      shown += '^';
      shown += static_cast<char>(c ^ 0x40);  // 0..31 -> @A..Z[\]^_, 127 -> ?
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::string visibleScreenText(const Console& console) {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += visibleText(console.rowText(row)) + "\n";
  return text;
}

}  // namespace ddv
