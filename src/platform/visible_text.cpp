/*
 * Turns untrusted text into text that can be printed without driving the terminal. visibleText
 * walks the bytes once and sorts each position into a control character, plain ASCII, a valid
 * UTF-8 sequence or a stray byte, with printableSequence judging those from 0x80 up. The other two
 * functions are built on that walk, so they follow the same rules.
 */
#include "platform/visible_text.h"

#include "platform/console.h"

namespace ddv {

namespace {

// The length of the UTF-8 sequence at the start of `text` that is no control character,
// or 0 when it is a C1 control or not UTF-8 at all.
std::size_t printableSequence(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0xA0;  // U+0080..U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  // Values below the minimum are overlong forms or C1 controls: C2 85 gives 0x85, below 0xA0, and
  // is refused.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string visibleText(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (isControlCharacter(c)) {
      shown += '^';
      shown += static_cast<char>(c ^ 0x40);  // 0..31 -> @A..Z[\]^_, 127 -> ?
      ++i;
    } else if (c < 0x80) {
      shown += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = printableSequence(text.substr(i)); length > 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      // Only one byte is consumed, so the rest of a bad sequence is judged afresh: C2 85 comes out
      // as \xc2\x85.
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
      ++i;
    }
  }
  return shown;
}

bool hasControlCharacter(std::string_view text) { return visibleText(text) != text; }

std::string visibleScreenText(const Console& console) {
  std::string text;
  // The newline is added after the conversion, which would otherwise show it as ^J.
  for (int row = 1; row <= kRows; ++row) text += visibleText(console.rowText(row)) + "\n";
  return text;
}

}  // namespace ddv
