#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace ddv {

// The number form of printed numbers: a sign place (blank or "-"), at most seven
// significant digits, and one trailing blank. Values whose plain form would need more
// than seven digits are printed as mantissa and exponent ("1E+7", "1.5E-7").
std::string numberForm(double value);

// The number form written into `buffer`, without allocating; the view points into it.
inline constexpr std::size_t kNumberFormMax = 32;
std::string_view generalNumberForm(double value, char (&buffer)[kNumberFormMax]);

// The powers of ten from 1 to ten million: where whole numbers gain a digit.
inline constexpr std::int64_t kPowersOfTen[] = {1,      10,      100,       1000,
                                                10'000, 100'000, 1'000'000, 10'000'000};

// Whole numbers below ten million in size (positions, counters, phases) are nearly all
// that the scan prints, once per bit: their digits are written straight away.
inline std::string_view numberForm(std::int64_t value, char (&buffer)[kNumberFormMax]) {
  if (value <= -10'000'000 || value >= 10'000'000)
    return generalNumberForm(static_cast<double>(value), buffer);
  buffer[0] = value < 0 ? '-' : ' ';
  char* end =
      std::to_chars(buffer + 1, buffer + kNumberFormMax - 1, value < 0 ? -value : value).ptr;
  *end++ = ' ';
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

inline std::string_view numberForm(double value, char (&buffer)[kNumberFormMax]) {
  if (value > -1e7 && value < 1e7) {
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) return numberForm(whole, buffer);
  }
  return generalNumberForm(value, buffer);
}

// The length of the number form of `value`, trailing blank included, without writing it:
// the status lines kept back by the scan need it at every bit, so whole numbers are
// measured inline.
std::size_t generalNumberFormLength(double value);
std::size_t wholeNumberFormLength(std::uint64_t magnitude);  // of more than seven digits

inline std::size_t numberFormLength(std::int64_t value) {
  const std::uint64_t m =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (m < 10) return 3;  // sign place, digit, blank: the phases and most counters
  if (m >= 10'000'000) return wholeNumberFormLength(m);
  // The digit count from the bit width (log10 2 is about 1233 / 4096), then corrected by
  // one comparison with the power of ten it names.
  const auto estimate = static_cast<unsigned>(std::bit_width(m) * 1233) >> 12;
  return 2 + estimate + (m >= static_cast<std::uint64_t>(kPowersOfTen[estimate]));
}

inline std::size_t numberFormLength(double value) {
  if (value > -1e7 && value < 1e7) {
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) return numberFormLength(whole);
  }
  return generalNumberFormLength(value);
}

// The float fields measured in float, which is exact for them and cheaper. The phases and
// counters that the bit line shows at every bit are single digits: sign place, digit, blank.
inline std::size_t numberFormLength(float value) {
  const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(value) & 0x7fff'ffffu;
  if (magnitude == 0 || magnitude == 0x3f80'0000u) return 3;  // 0 and 1 of either sign
  if (value > -1e7f && value < 1e7f) {
    const auto whole = static_cast<std::int32_t>(value);
    if (static_cast<float>(whole) == value) return numberFormLength(std::int64_t{whole});
  }
  return generalNumberFormLength(value);
}

// The number form without its trailing blank ("number as text").
std::string numberText(double value);

// Upper-case hexadecimal digits of a whole number, without leading zeros ("0" for 0).
std::string hexText(std::uint32_t value);

// The value of "&H" followed by `digits`: up to eight hexadecimal digits, unsigned.
// Reading stops at the first character that is no hexadecimal digit.
std::uint32_t hexValue(std::string_view digits);

// A decimal number as typed: optional blanks, sign, digits, point, exponent.
// Returns 0 for text that is no number; `complete` tells whether the whole text
// (apart from blanks around it) was a number.
double parseNumber(std::string_view text, bool* complete = nullptr);

}  // namespace ddv
