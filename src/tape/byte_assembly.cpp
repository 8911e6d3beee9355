#include "tape/byte_assembly.h"

#include "platform/number_form.h"
#include "tape/framing.h"

namespace ddv {

void BINARYCONV(State& s) {
  static constexpr const char* kNibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101",
                                               "0110", "0111", "1000", "1001", "1010", "1011",
                                               "1100", "1101", "1110", "1111"};
  static constexpr const char* kDigits = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v) {
    if (s.A == kNibbles[v]) {
      s.A.assign(1, kDigits[v]);
      return;
    }
  }
}

void ADDBYT(State& s, Platform& io) {
  s.A = s.BITX.size() >= 4 ? s.BITX.substr(s.BITX.size() - 4) : s.BITX;
  BINARYCONV(s);
  s.R = s.A;
  s.A = s.BITX.substr(0, 4);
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
