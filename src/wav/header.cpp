/*
 * Reads a WAV header into the shared State and keeps its data size as hex text, an exact integer
 * and a float. A size from the header and one measured from the file's length go through the same
 * helper, so the forms agree. The size line prints what State holds, so a size must be taken
 * first.
 */
#include "wav/header.h"

#include <algorithm>

#include "platform/number_form.h"

namespace ddv {
namespace {

std::string twoHexDigits(std::uint8_t value) {
  std::string digits = hexText(value);
  if (digits.size() < 2) digits = "0" + digits;
  return digits;
}

// HEXSIZE and its digit pairs, RECS and DATASIZE for a data size.
void takeDataSize(State& s, std::uint32_t size) {
  // Size 74565 (0x00012345) gives the pairs 00, 01, 23 and 45. RECS, a float, is exact for whole
  // numbers up to 16777216; beyond that DATASIZE is the one to trust.
  s.A = twoHexDigits(static_cast<std::uint8_t>(size >> 24));
  s.HX2 = twoHexDigits(static_cast<std::uint8_t>(size >> 16));
  s.HX1 = twoHexDigits(static_cast<std::uint8_t>(size >> 8));
  s.HX0 = twoHexDigits(static_cast<std::uint8_t>(size));
  s.HEXSIZE = s.A + s.HX2 + s.HX1 + s.HX0;
  s.DATASIZE = hexValue(s.HEXSIZE);
  s.RECS = static_cast<float>(s.DATASIZE);
}

}  // namespace

void readFileHead(State& s, Platform& io) {
  for (s.I = 1; s.I <= kHeaderBytes; ++s.I)
    s.WAV[static_cast<std::size_t>(s.I - 1)] = readByte(s, io, s.I);
  takeDataSize(s, static_cast<std::uint32_t>(s.WAV[43]) << 24 |
                      static_cast<std::uint32_t>(s.WAV[42]) << 16 |
                      static_cast<std::uint32_t>(s.WAV[41]) << 8 | s.WAV[40]);
}

void printSizeLine(State& s, Platform& io) {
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

bool useSamplesHeld(State& s, const InputFile& input) {
  constexpr std::uint64_t kUnknown = 0xFFFFFFFF;
  if (s.DATASIZE != 0 && s.DATASIZE != kUnknown) return false;
  constexpr auto kHeader = static_cast<std::uint64_t>(kHeaderBytes);
  // Without this check the unsigned subtraction below could wrap to a huge size.
  if (!input.lengthKnown() || input.size() <= kHeader) return false;
  // The cap stays one below the unknown marker, so a measured size is not taken for a missing one.
  takeDataSize(
      s, static_cast<std::uint32_t>(std::min<std::uint64_t>(input.size() - kHeader, kUnknown - 1)));
  return true;
}

void GETFILEHEAD(State& s, Platform& io) {
  readFileHead(s, io);
  printSizeLine(s, io);
}

}  // namespace ddv
