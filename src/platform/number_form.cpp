/*
 * Turns doubles into text of at most seven significant digits, measures that text without always
 * writing it, and reads decimal and hexadecimal numbers back. Writing runs from the sign place to
 * the digits: whole numbers below ten million go straight to integer conversion, while other
 * values are first reduced to digits and an exponent, from which the plain or the exponent layout
 * is chosen. The length functions repeat the same rounding in integers, so a change to rounding or
 * layout on one side must be made on the other too. Nothing is kept between calls.
 */
#include "platform/number_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ddv {
namespace {

constexpr int kDigits = 7;

// Up to seven significant digits, without trailing zeros, and the decimal exponent of
// the first one: 1234.5 gives "12345" and 3.
struct Significant {
  // Not zero-terminated: only the first `count` characters count.
  char digits[24];
  int count = 0;
  int exponent = 0;
};

// A whole number of more than seven digits, rounded half to even to seven, as the
// general formatting rounds.
void wholeSignificant(std::uint64_t whole, Significant& out) {
  int length = kDigits + 1;
  std::uint64_t scale = 10;  // 10^(length - kDigits)
  // Grows the scale until the quotient has seven digits; stopping at 19 digits keeps the product
  // within 64 bits.
  while (length < 19 && whole >= scale * 10000000) {
    ++length;
    scale *= 10;
  }
  std::uint64_t kept = whole / scale;
  const std::uint64_t rest = whole % scale;
  const std::uint64_t half = scale / 2;
  // A tie goes to the even neighbour: 12345675 keeps 1234567 with rest 5 and becomes 1234568,
  // while 12345665 stays at 1234566.
  if (rest > half || (rest == half && kept % 2 == 1)) ++kept;
  out.exponent = length - 1;
  // Rounding can carry into an eighth digit: 99999995 becomes 10000000, stored as 1000000 with
  // exponent 8 instead of 7.
  if (kept == 10000000) {
    kept = 1000000;
    ++out.exponent;
  }
  out.count = static_cast<int>(std::to_chars(out.digits, out.digits + sizeof out.digits, kept).ptr -
                               out.digits);
}

// Takes the digits from exponent formatting: 1234.5 prints as "1.234500e+03", giving 1234500 and
// 3. The magnitude must be finite, since the loop ends only at an 'e'.
void generalSignificant(double magnitude, Significant& out) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*e", kDigits - 1, magnitude);
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.count++] = *p;
  }
  out.exponent = std::atoi(p + 1);
}

char* put(char* out, const char* text, std::size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

char* zeros(char* out, int count) {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

// Writes the digits of a non-zero magnitude in the number form; returns the end.
char* writeMagnitude(double magnitude, char* out) {
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    return std::to_chars(out, out + 16, static_cast<std::int64_t>(magnitude)).ptr;
  }
  Significant sig;
  // Below 9e18 the cast to a 64-bit integer is exact and cannot overflow.
  if (magnitude < 9e18 && magnitude == std::floor(magnitude)) {
    wholeSignificant(static_cast<std::uint64_t>(magnitude), sig);
  } else {
    generalSignificant(magnitude, sig);
  }
  while (sig.count > 1 && sig.digits[sig.count - 1] == '0') --sig.count;
  const int e = sig.exponent;
  const int n = sig.count;

  // Below one, the zeros after the point count towards the seven places: 0.0000015 needs 5 + 2 and
  // stays plain, 0.00000015 needs 6 + 2 and becomes 1.5E-7.
  const bool scientific = e >= kDigits || (e < 0 && -e - 1 + n > kDigits);
  if (scientific) {
    *out++ = sig.digits[0];
    if (n > 1) {
      *out++ = '.';
      out = put(out, sig.digits + 1, static_cast<std::size_t>(n - 1));
    }
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, std::abs(e)).ptr;
  }
  if (e < 0) {
    *out++ = '.';
    out = zeros(out, -e - 1);
    return put(out, sig.digits, static_cast<std::size_t>(n));
  }
  // A fraction can round up to a whole number: 999999.99 leaves the single digit 1 with exponent
  // 6, so six zeros are added.
  if (n <= e + 1) return zeros(put(out, sig.digits, static_cast<std::size_t>(n)), e + 1 - n);
  out = put(out, sig.digits, static_cast<std::size_t>(e + 1));
  *out++ = '.';
  return put(out, sig.digits + e + 1, static_cast<std::size_t>(n - e - 1));
}

int decimalDigits(std::uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// The seven digits kept of a whole number of more than seven digits, rounded half to
// even as wholeSignificant rounds; a constant divisor for each length of byte numbers, so
// that no division instruction is needed.
template <std::uint64_t kScale>
std::uint64_t keptDigits(std::uint64_t whole) {
  // The result may be 10000000 after rounding up; the caller has to fold that into the exponent.
  std::uint64_t kept = whole / kScale;
  const std::uint64_t rest = whole % kScale;
  if (rest > kScale / 2 || (rest == kScale / 2 && kept % 2 == 1)) ++kept;
  return kept;
}

// The length of the mantissa-and-exponent form: sign place, the kept digits less trailing
// zeros (a point after the first when more remain), "E+", the exponent, the blank.
std::size_t scientificLength(int digits, int exponent) {
  // Counts on an exponent that is not negative. For 12345678, printed as 1.234568E+7, it gives 1 +
  // 8 + 2 + 1 + 1 = 13.
  return static_cast<std::size_t>(1 + (digits > 1 ? digits + 1 : 1) + 2 +
                                  decimalDigits(static_cast<std::uint64_t>(exponent)) + 1);
}

// Sign place and digits; returns the length written.
std::size_t writeNumberText(double value, char* out) {
  char* p = out;
  *p++ = value < 0 ? '-' : ' ';
  // Infinities and NaN print as the digit 0, which also keeps them away from the digit loops.
  if (value == 0 || !std::isfinite(value)) {
    *p++ = '0';
  } else {
    p = writeMagnitude(std::fabs(value), p);
  }
  return static_cast<std::size_t>(p - out);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Needs at least ten million, as the first branch takes exponent 7 for granted. 1500000000 keeps
// 1500000 with exponent 9, drops five zeros and measures 8.
std::size_t wholeNumberFormLength(std::uint64_t magnitude) {
  std::uint64_t kept = 0;
  int exponent = 0;
  if (magnitude < 100'000'000) {
    kept = keptDigits<10>(magnitude);
    exponent = 7;
  } else if (magnitude < 1'000'000'000) {
    kept = keptDigits<100>(magnitude);
    exponent = 8;
  } else if (magnitude < 10'000'000'000) {
    kept = keptDigits<1000>(magnitude);
    exponent = 9;
  } else {
    Significant sig;
    wholeSignificant(magnitude, sig);
    int n = sig.count;
    while (n > 1 && sig.digits[n - 1] == '0') --n;
    return scientificLength(n, sig.exponent);
  }
  if (kept == 10'000'000) {
    kept = 1'000'000;
    ++exponent;
  }
  int n = 7;
  while (n > 1 && kept % 10 == 0) {
    kept /= 10;
    --n;
  }
  return scientificLength(n, exponent);
}

std::size_t generalNumberFormLength(double value) {
  const double magnitude = std::fabs(value);
  // The same range in which writeMagnitude rounds by integers; anything else is written to a
  // scratch buffer and measured there.
  if (magnitude >= 1e7 && magnitude < 9e18 && magnitude == std::floor(magnitude)) {
    return wholeNumberFormLength(static_cast<std::uint64_t>(magnitude));
  }
  char buffer[kNumberFormMax];
  return generalNumberForm(value, buffer).size();
}

std::string numberText(double value) {
  char buffer[kNumberFormMax];
  return std::string(buffer, writeNumberText(value, buffer));
}

std::string numberForm(double value) {
  char buffer[kNumberFormMax];
  return std::string(numberForm(value, buffer));
}

std::string_view generalNumberForm(double value, char (&buffer)[kNumberFormMax]) {
  std::size_t length = writeNumberText(value, buffer);
  buffer[length++] = ' ';
  return std::string_view(buffer, length);
}

std::string hexText(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

std::uint32_t hexValue(std::string_view digits) {
  std::uint32_t value = 0;
  // Eight digits fill 32 bits, so stopping there prevents overflow; a ninth digit is ignored.
  for (std::size_t i = 0; i < digits.size() && i < 8; ++i) {
    const int d = hexDigit(digits[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

double parseNumber(std::string_view text, bool* complete) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissaDigits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++mantissaDigits;
  }
  std::size_t end = i;
  // An exponent counts only if a digit follows it: "5E" yields 5, with the E left over, so the
  // text is not complete.
  if (mantissaDigits > 0 && i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      end = j;
    }
  }
  std::size_t rest = end;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  // Set before the early return, so the caller gets an answer for text without digits too.
  if (complete != nullptr) *complete = mantissaDigits > 0 && rest == text.size();
  if (mantissaDigits == 0) return 0;
  // Only the scanned part reaches strtod, so forms it would accept by itself, such as "inf" or
  // "0x10", are not read as such.
  const std::string number(text.substr(start, end - start));
  const double value = std::strtod(number.c_str(), nullptr);
  // A number too large for a double, such as 1E999, gives 0 although `complete` is true.
  return std::isfinite(value) ? value : 0;
}

}  // namespace ddv
