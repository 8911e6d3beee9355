#pragma once

#include <string>
#include <string_view>

namespace ddv {

// The text as it may be shown on a terminal: every control character (codes 0 to 31 and
// 127) becomes a caret pair such as ^[ for escape and ^G for the bell, and every byte of a
// C1 control (U+0080 to U+009F, as UTF-8 or as a raw byte, which terminals take for the
// escape sequences' introducers) or of anything that is not UTF-8 becomes \xHH, so that a
// name or an answer cannot retitle, clear or reprogram the user's terminal. Other UTF-8
// passes unchanged.
std::string visibleText(std::string_view text);

// Whether visibleText would change the text: it holds a control character or bytes that
// are not UTF-8.
bool hasControlCharacter(std::string_view text);

// The text with every byte that is not part of UTF-8 written as \xHH and all else as it is:
// a name as a JSON text (which is UTF-8) may hold it.
std::string utf8Text(std::string_view text);

// The length of the character at the start of `text` (1 to 4 bytes) when it is UTF-8 and
// no control character (C0, DEL or C1); 0 otherwise.
std::size_t printableCharacter(std::string_view text);

// The longest start of the text of at most `bytes` bytes that ends where a character does
// (a byte that is not UTF-8 counts as a character of its own).
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes);

// Whether the byte is one that visibleText replaces.
constexpr bool isControlCharacter(unsigned char c) { return c < 32 || c == 127; }

}  // namespace ddv
