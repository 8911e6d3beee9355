#include "platform/number_form.h"

#include <gtest/gtest.h>

#include <vector>

namespace ddv {
namespace {

struct NumberCase {
  double value;
  const char* text;  // number as text: sign place and digits
};

TEST(NumberForm, FollowsTheSevenDigitRules) {
  const NumberCase cases[] = {
      {0, " 0"},
      {1, " 1"},
      {-1, "-1"},
      {20000, " 20000"},
      {0.8712f, " .8712"},
      {123456.7f, " 123456.7"},
      {1234567, " 1234567"},
      {9999999, " 9999999"},
      {10000000, " 1E+7"},
      {16777216, " 1.677722E+7"},
      {4294967295.0, " 4.294967E+9"},
      {1.5e-7f, " 1.5E-7"},
      {0.0000015, " .0000015"},
      {0.5, " .5"},
      {-0.25, "-.25"},
      {22.5, " 22.5"},
      {1234567.5, " 1234568"},
      {9999999.6, " 1E+7"},
      {12345678, " 1.234568E+7"},
      {100, " 100"},
      {-128, "-128"},
      {1e-10, " 1E-10"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(numberText(c.value), c.text) << "value " << c.value;
    EXPECT_EQ(numberForm(c.value), std::string(c.text) + " ") << "value " << c.value;
  }
}

// The length without the text, for every kind of value: whole numbers about every power of
// ten (where the rounding to seven digits carries and trailing zeros go), fractions.
TEST(NumberForm, LengthIsTheLengthOfTheText) {
  std::vector<double> values = {0,     -0.0,      0.5,       -0.25, 1.5e-7,
                                1e-10, 123456.7f, 9999999.6, 1e300, -1e300};
  for (double p = 1; p < 1e19; p *= 10) {
    for (double d = -60; d <= 60; ++d) {
      values.push_back(p + d);
      values.push_back(-(p + d));
      values.push_back(p * 1.2345675 + d);
    }
  }
  for (std::uint64_t v = 16777216; v < 16777216 + 20000; v += 7)
    values.push_back(static_cast<double>(v));
  for (const double v : values) {
    EXPECT_EQ(numberFormLength(v), numberForm(v).size()) << "value " << v;
    // The float fields are measured in float: the same length wherever the value is one.
    const auto f = static_cast<float>(v);
    if (static_cast<double>(f) == v) {
      EXPECT_EQ(numberFormLength(f), numberForm(v).size()) << "value " << v;
    }
  }
  // Byte numbers as the bit line measures them: every one to a million, then about every
  // power of ten.
  for (std::int64_t v = -1'000'000; v <= 1'000'000; ++v) {
    char buffer[kNumberFormMax];
    ASSERT_EQ(numberFormLength(v), numberForm(v, buffer).size()) << "byte number " << v;
  }
  for (std::int64_t p = 10; p <= 100'000'000; p *= 10) {
    for (const std::int64_t v : {p - 1, p, p + 1, 1 - p, -p}) {
      char buffer[kNumberFormMax];
      EXPECT_EQ(numberFormLength(v), numberForm(v, buffer).size()) << "byte number " << v;
    }
  }
  for (std::int64_t v = 9'999'000; v < 10'000'000'000; v = v * 11 / 10 + 7) {
    for (std::int64_t d = 0; d < 40; ++d) {
      char buffer[kNumberFormMax];
      EXPECT_EQ(numberFormLength(v + d), numberForm(v + d, buffer).size())
          << "byte number " << v + d;
    }
  }
}

TEST(NumberForm, HexTextAndValues) {
  EXPECT_EQ(hexText(0), "0");
  EXPECT_EQ(hexText(10), "A");
  EXPECT_EQ(hexText(255), "FF");
  EXPECT_EQ(hexText(0x4E20), "4E20");
  EXPECT_EQ(hexValue("00004E20"), 20000u);
  EXPECT_EQ(hexValue("01000000"), 16777216u);
  EXPECT_EQ(hexValue("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(hexValue("ff"), 255u);
  EXPECT_EQ(hexValue("1G"), 1u);
  EXPECT_EQ(hexValue("123456789"), 0x12345678u);
}

TEST(NumberForm, ParsesTypedNumbers) {
  struct ParseCase {
    const char* text;
    double value;
    bool complete;
  };
  const ParseCase cases[] = {
      {"12", 12, true},     {" 12 ", 12, true}, {"-3", -3, true},  {"1.5", 1.5, true},
      {"1e2", 100, true},   {".5", 0.5, true},  {"abc", 0, false}, {"", 0, false},
      {"12abc", 12, false}, {"+7", 7, true},    {"1e", 1, false},  {"-", 0, false},
  };
  for (const ParseCase& c : cases) {
    bool complete = !c.complete;
    EXPECT_EQ(parseNumber(c.text, &complete), c.value) << c.text;
    EXPECT_EQ(complete, c.complete) << c.text;
  }
}

}  // namespace
}  // namespace ddv
