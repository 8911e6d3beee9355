#include "tape/byte_assembly.h"

#include <algorithm>
#include <string_view>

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

namespace byte_assembly {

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

}  // namespace byte_assembly

}  // namespace ddv
