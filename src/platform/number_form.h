#pragma once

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
std::string_view numberForm(double value, char (&buffer)[kNumberFormMax]);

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
