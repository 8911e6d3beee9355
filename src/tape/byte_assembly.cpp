#include "tape/byte_assembly.h"

#include "platform/number_form.h"
#include "tape/framing.h"

namespace ddv {

void BINARYCONV(State& s) {
  // Four characters, each "0" or "1": the nibble they spell, first bit highest.
  static constexpr const char* kDigits = "0123456789ABCDEF";
  if (s.A.size() != 4) return;
  int value = 0;
  for (const char bit : s.A) {
    if (bit != '0' && bit != '1') return;
    value = 2 * value + (bit - '0');
  }
  s.A.assign(1, kDigits[value]);
}

void ADDBYT(State& s, Platform& io) {
  const std::string_view bits = s.BITX;
  s.A.assign(bits.substr(bits.size() >= 4 ? bits.size() - 4 : 0));
  BINARYCONV(s);
  s.R = s.A;
  s.A.assign(bits.substr(0, 4));
  BINARYCONV(s);
  s.A += s.R;
  // The framer may put an answer into A; the "Byte" line shows this byte's digits.
  const std::string digits = s.A;

  const auto slot = static_cast<std::size_t>(s.FIADBYT);
  if (slot < s.FIAD.size()) s.FIAD[slot] = static_cast<std::uint8_t>(hexValue(digits));
  if (slot == 1) s.events.markFramed();  // the data mark before the record count
  if (s.FIADBYT > 2) MAKEFILE(s, io);
  s.A = digits;
  s.FIADBYT += 1;
  s.BITX.clear();

  Console& con = io.console;
  s.lines.showByte(con, s.FIADBYT - 1, digits);
  s.lines.showVerdict(con, s.STAT2);
}

}  // namespace ddv
