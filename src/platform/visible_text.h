#pragma once

#include <string>
#include <string_view>

namespace ddv {

// The text as it may be shown on a terminal: every control character (codes 0 to 31 and
// 127) becomes a caret pair such as ^[ for escape and ^G for the bell, so that a name or an
// answer holding escape sequences cannot retitle, clear or reprogram the user's terminal.
// Other bytes, UTF-8 included, pass unchanged.
std::string visibleText(std::string_view text);

class Console;

// The screen's 25 rows as plain text, trailing blanks trimmed, control characters as caret
// pairs: the final screen for standard output when it is no terminal.
std::string visibleScreenText(const Console& console);

// Whether the byte is one that visibleText replaces.
constexpr bool isControlCharacter(unsigned char c) { return c < 32 || c == 127; }

}  // namespace ddv
