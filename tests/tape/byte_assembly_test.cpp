/*
 * Checks how characters for bits turn into hex digits and stored bytes, first through BINARYCONV
 * alone and then through ADDBYT. ADDBYT takes the text in BITX, stores the value in FIAD at slot
 * FIADBYT, logs it on the console and moves to the next slot. The last test feeds several bytes
 * through one state to show when framing sets in.
 */
#include "tape/byte_assembly.h"

#include <gtest/gtest.h>

#include "support/headless_run.h"

namespace ddv {
namespace {

TEST(Binaryconv, NibblesBecomeHexDigits) {
  const char* digits = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v) {
    State s;
    // Builds the text from the highest bit down, so 10 becomes "1010" and is expected back as "A".
    for (int bit = 3; bit >= 0; --bit) s.A += ((v >> bit) & 1) ? '1' : '0';
    BINARYCONV(s);
    EXPECT_EQ(s.A, std::string(1, digits[v])) << v;
  }
  // Only exactly four characters of 0 and 1 are converted; anything else, a finished digit such as
  // "F" included, must come back unchanged.
  for (const char* other : {"", "101", "10101", "1a01", "F"}) {
    State s;
    s.A = other;
    BINARYCONV(s);
    EXPECT_EQ(s.A, other);
  }
}

// ADDBYT on the bit characters as the first byte of a run.
struct Added {
  test::Headless run;
  explicit Added(std::string_view bits) {
    State& s = *run.state;
    // Slot 1 lies below the third, where framing begins, so these cases see the conversion without
    // the framer's effects.
    s.FIADBYT = 1;
    s.BITX = bits;
    ADDBYT(s, run.host);
  }
  const State& state() const { return *run.state; }
};

TEST(Addbyt, BitsBecomeLoggedBytesMostSignificantFirst) {
  const std::tuple<const char*, std::uint8_t, const char*> cases[] = {{"11111111", 255, "FF"},
                                                                      {"00000000", 0, "00"},
                                                                      {"10100101", 165, "A5"},
                                                                      {"00001010", 10, "0A"}};
  for (const auto& [bits, value, digits] : cases) {
    Added added(bits);
    const State& s = added.state();
    EXPECT_EQ(s.FIAD[1], value);
    EXPECT_EQ(s.A, digits);
    // BITX has to be emptied here, or the next byte's bits would be added to the old ones.
    EXPECT_EQ(s.BITX, "");
    EXPECT_EQ(s.FIADBYT, 2);
    EXPECT_EQ(added.run.row(3), std::string(25, ' ') + "Byte 1 " + digits);
  }
}

// Every byte, and texts that are not eight bits: A holds both conversions' digits (a group
// that is no four bits stays as it is), R the last group's.
TEST(Addbyt, TheDigitsOfEveryByteAndOfOtherTexts) {
  const char* kHex = "0123456789ABCDEF";
  for (int value = 0; value < 256; ++value) {
    std::string bits;
    for (int bit = 7; bit >= 0; --bit) bits += ((value >> bit) & 1) ? '1' : '0';
    Added added(bits);
    const State& s = added.state();
    ASSERT_EQ(s.A, std::string({kHex[value >> 4], kHex[value & 15]})) << value;
    ASSERT_EQ(s.R, std::string(1, kHex[value & 15])) << value;
    ASSERT_EQ(s.FIAD[1], value);
  }
  // The two groups are the first four and the last four characters, so they overlap in a short
  // text and miss the middle of a long one: "1111" is used twice and gives "FF", while "111100001"
  // splits into "1111" and "0001" and gives "F1".
  const std::tuple<const char*, const char*, const char*> others[] = {{"1111", "FF", "F"},
                                                                      {"10x01010", "10x0A", "A"},
                                                                      {"101", "101101", "101"},
                                                                      {"111100001", "F1", "1"},
                                                                      {"", "", ""}};
  for (const auto& [bits, a, r] : others) {
    Added added(bits);
    EXPECT_EQ(added.state().A, a) << bits;
    EXPECT_EQ(added.state().R, r) << bits;
  }
}

TEST(Addbyt, TheFramerSeesBytesFromTheThirdOn) {
  test::Headless run;
  State& s = *run.state;
  s.FIADBYT = 1;
  for (const char* bits : {"11111111", "00000101", "00000101"}) {
    // Checked before each byte goes in, so the record number is known to be still 0 after the
    // first two.
    EXPECT_EQ(s.CURRREC, 0);
    s.BITX = bits;
    ADDBYT(s, run.host);
  }
  EXPECT_EQ(s.RECS, 5);  // the count was framed when slot 3 arrived
  EXPECT_EQ(s.CURRREC, 1);
  EXPECT_EQ(s.FIADBYT, 4);
  EXPECT_EQ(run.row(3), std::string(25, ' ') + "Byte 3 05");
}

}  // namespace
}  // namespace ddv
