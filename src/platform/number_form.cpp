#include "platform/number_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ddv {
namespace {

constexpr int kDigits = 7;

// Digits (without sign) of a non-zero magnitude in the number form.
std::string magnitudeText(double magnitude) {
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    char buf[16];
    auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(magnitude)).ptr;
    return std::string(buf, end);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*e", kDigits - 1, magnitude);
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());

  const bool scientific = exponent >= kDigits || (exponent < 0 && -exponent - 1 + count > kDigits);
  if (scientific) {
    std::string out(1, digits[0]);
    if (count > 1) out.append(".").append(digits, 1);
    out.append(exponent < 0 ? "E-" : "E+").append(std::to_string(std::abs(exponent)));
    return out;
  }
  std::string out;
  if (exponent < 0) {
    out.append(".").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    return out;
  }
  const auto whole = static_cast<std::size_t>(exponent + 1);
  if (digits.size() <= whole) return out.append(digits).append(whole - digits.size(), '0');
  return out.append(digits, 0, whole).append(".").append(digits, whole);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string numberText(double value) {
  if (value == 0) return " 0";
  std::string text(1, value < 0 ? '-' : ' ');
  return text.append(magnitudeText(std::fabs(value)));
}

std::string numberForm(double value) { return numberText(value).append(" "); }

std::string hexText(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

std::uint32_t hexValue(std::string_view digits) {
  std::uint32_t value = 0;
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
  if (complete != nullptr) *complete = mantissaDigits > 0 && rest == text.size();
  if (mantissaDigits == 0) return 0;
  const std::string number(text.substr(start, end - start));
  const double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : 0;
}

}  // namespace ddv
