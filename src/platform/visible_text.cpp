/*
 * Walks text from the front, copying well-formed characters and rewriting the rest; a bad byte
 * costs only itself, and decoding resumes at the next. One decoder serves both uses: for display
 * it refuses C1 controls, while for re-encoding and cutting it accepts them as characters.
 */
#include "platform/visible_text.h"

namespace ddv {

namespace {

// The length of the UTF-8 sequence of two bytes or more at the start of `text`, or 0 when
// it is not UTF-8 at all or (unless `c1`) a C1 control.
std::size_t utf8Sequence(std::string_view text, bool c1) {
  // The first byte is read unchecked, so callers must pass text that is not empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    // Without `c1` the bytes C2 9B decode to 0x9B, below 0xA0, and are refused.
    length = 2, code = lead & 0x1F, least = c1 ? 0x80 : 0xA0;  // U+0080..U+009F: C1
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
  // Refuses overlong forms, surrogates and codes past the last one: E0 80 AF decodes to 0x2F,
  // below the 0x800 that three bytes must reach.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::size_t printableSequence(std::string_view text) { return utf8Sequence(text, false); }

// The byte is unsigned so that both halves index 0 to 15; a negative char would index before the
// table.
void putHex(std::string& out, unsigned char c) {
  static const char* kHex = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string visibleText(std::string_view text) {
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
      putHex(shown, c);
      ++i;
    }
  }
  return shown;
}

std::string utf8Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = utf8Sequence(text.substr(i), true); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      putHex(out, c);
      ++i;
    }
  }
  return out;
}

std::size_t printableCharacter(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return isControlCharacter(c) ? 0 : 1;
  return printableSequence(text);
}

std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto c = static_cast<unsigned char>(text[end]);
    std::size_t length = c < 0x80 ? 1 : utf8Sequence(text.substr(end), true);
    // A stray byte counts as one, or the loop would never advance.
    if (length == 0) length = 1;
    // Cutting "aé" (three bytes) to two gives "a", as é would end at three.
    if (end + length > bytes) break;
    end += length;
  }
  return text.substr(0, end);
}

// Each replacement differs from what it replaces, so equal text means nothing was replaced.
bool hasControlCharacter(std::string_view text) { return visibleText(text) != text; }

}  // namespace ddv
