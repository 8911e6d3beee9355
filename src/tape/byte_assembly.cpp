#include "tape/byte_assembly.h"

#include <algorithm>
#include <string_view>

#include "platform/number_form.h"
#include "tape/framing.h"

namespace ddv {
namespace {

constexpr const char* kDigits = "0123456789ABCDEF";

// The value that `count` characters "0" or "1" spell, first bit highest; -1 for any other
// text.
int valueOfBits(std::string_view bits, std::size_t count) {
  if (bits.size() != count) return -1;
  int value = 0;
  for (const char bit : bits) {
    if (bit != '0' && bit != '1') return -1;
    value = 2 * value + (bit - '0');
  }
  return value;
}

}  // namespace

void BINARYCONV(State& s) {
  // Four characters, each "0" or "1": the nibble they spell.
  const int value = valueOfBits(s.A, 4);
  if (value >= 0) s.A.assign(1, kDigits[value]);
}

namespace {

// Sets a short text field, in place when it already has the length (no library call).
void setText(std::string& field, std::string_view text) {
  if (field.size() == text.size()) {
    std::copy(text.begin(), text.end(), field.begin());
  } else {
    field.assign(text);
  }
}

// A and R as the two conversions of BINARYCONV leave them: R the low digit, A both.
// Returns the byte when BITX held eight bits, else -1.
int convertBits(State& s) {
  const std::string_view bits = s.BITX;
  const int value = valueOfBits(bits, 8);
  if (value >= 0) {  // eight bits, as the bit decisions gather them: worked directly
    const char digits[2] = {kDigits[value >> 4], kDigits[value & 15]};
    setText(s.R, std::string_view(digits + 1, 1));
    setText(s.A, std::string_view(digits, 2));
    return value;
  }
  s.A.assign(bits.substr(bits.size() >= 4 ? bits.size() - 4 : 0));
  BINARYCONV(s);
  s.R = s.A;
  s.A.assign(bits.substr(0, 4));
  BINARYCONV(s);
  s.A += s.R;
  return -1;
}

}  // namespace

void ADDBYT(State& s, Platform& io) {
  const int value = convertBits(s);
  // The framer may put an answer into A; the "Byte" line shows this byte's digits.
  const std::string digits = s.A;

  const auto slot = static_cast<std::size_t>(s.FIADBYT);
  if (slot < s.FIAD.size())
    s.FIAD[slot] = static_cast<std::uint8_t>(value >= 0 ? value : hexValue(digits));
  if (slot == 1) s.events.markFramed();  // the data mark before the record count
  if (s.FIADBYT > 2) MAKEFILE(s, io);
  setText(s.A, digits);
  s.FIADBYT += 1;
  s.BITX.clear();

  Console& con = io.console;
  s.lines.showByte(con, s.FIADBYT - 1, digits);
  s.lines.showVerdict(con, s.STAT2);
}

}  // namespace ddv
