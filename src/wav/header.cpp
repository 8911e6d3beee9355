#include "wav/header.h"

#include "platform/number_form.h"

namespace ddv {
namespace {

std::string twoHexDigits(std::uint8_t value) {
  std::string digits = hexText(value);
  if (digits.size() < 2) digits = "0" + digits;
  return digits;
}

}  // namespace

void GETFILEHEAD(State& s, Platform& io) {
  for (s.I = 1; s.I <= 44; ++s.I) s.WAV[static_cast<std::size_t>(s.I - 1)] = readByte(s, io, s.I);
  s.A = twoHexDigits(s.WAV[43]);
  s.HX2 = twoHexDigits(s.WAV[42]);
  s.HX1 = twoHexDigits(s.WAV[41]);
  s.HX0 = twoHexDigits(s.WAV[40]);
  s.HEXSIZE = s.A + s.HX2 + s.HX1 + s.HX0;
  s.DATASIZE = hexValue(s.HEXSIZE);
  s.RECS = static_cast<float>(s.DATASIZE);

  Console& con = io.console;
  con.print("Size:");
  con.printNumber(s.RECS);
  con.print("Dec  ");
  con.print(s.HEXSIZE);
  con.print(" Hex");
  for (const std::string* digits : {&s.A, &s.HX2, &s.HX1, &s.HX0}) {
    con.nextZone();
    con.print(*digits);
  }
  con.endLine();
}

}  // namespace ddv
