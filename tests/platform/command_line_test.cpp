/*
 * Exercises option parsing, the readers that turn option values into numbers and lists, and the
 * escaping of text for display. The parsing tests register callbacks on a CommandLine, feed it
 * words through the test support, and look at what the callbacks stored. A refusal at any stage
 * arrives as a UsageError, whose name and reason are compared separately. The display tests at the
 * end are independent of the parser.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/visible_text.h"
#include "support/command_words.h"

namespace ddv {
namespace {

// What a small program with one flag and two valued options makes of a command line.
struct Seen {
  bool quiet = false;
  // Empty both when the option is absent and when it is given as "--rate=", so the tests cannot
  // tell these two apart by this field.
  std::string rate;
  long long count = 0;
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
};

// Builds a fresh parser for each call, so nothing carries over between cases. A UsageError passes
// straight through to the caller, and what was stored up to then is lost.
Seen read(std::vector<std::string> words) {
  Seen seen;
  CommandLine line("prog", "usage: prog\n");
  // The callbacks hold references to seen and run during readCommandLine, so seen must be declared
  // before the parser and filled before it is returned.
  line.flag("quiet", 'q', [&] { seen.quiet = true; });
  line.value("rate", 'r', [&](const std::string& v) { seen.rate = v; });
  // The 0 means there is no short letter. The range 1 to 9 is what makes "--count 12" a wrong
  // command line further down.
  line.value("count", 0, [&](const std::string& v) { seen.count = wholeNumber(v, 1, 9); });
  test::readCommandLine(line, std::move(words));
  seen.operands = line.operands();
  seen.help = line.helpAsked();
  seen.version = line.versionAsked();
  return seen;
}

TEST(CommandLine, ValuesAreTakenInEveryGetoptForm) {
  struct Case {
    std::vector<std::string> words;
    std::string rate;
    std::vector<std::string> operands;
  };
  // "--ra" works because no other option here begins that way; a new option starting with "ra"
  // would make it ambiguous. In the last row the rate stays empty, since "--rate=1" after "--" is
  // an operand.
  const Case cases[] = {
      {{"--rate=48000", "in", "out"}, "48000", {"in", "out"}},
      {{"--rate", "48000", "in", "out"}, "48000", {"in", "out"}},
      {{"in", "-r", "8000", "out"}, "8000", {"in", "out"}},  // options anywhere
      {{"-r8000", "in"}, "8000", {"in"}},
      {{"--rate=", "in"}, "", {"in"}},
      {{"--ra=5", "x"}, "5", {"x"}},                     // an unambiguous abbreviation
      {{"--", "--rate=1", "-"}, "", {"--rate=1", "-"}},  // "--" ends the options
  };
  for (const Case& c : cases) {
    const Seen seen = read(c.words);
    EXPECT_EQ(seen.rate, c.rate) << testing::PrintToString(c.words);
    EXPECT_EQ(seen.operands, c.operands) << testing::PrintToString(c.words);
  }
  EXPECT_TRUE(read({"-q"}).quiet);
  EXPECT_TRUE(read({"--quiet", "x"}).quiet);
  EXPECT_EQ(read({"--count=7"}).count, 7);
}

TEST(CommandLine, HelpAndVersionBelongToEveryProgram) {
  EXPECT_TRUE(read({"--help"}).help);
  EXPECT_TRUE(read({"-h", "a", "b"}).help);
  EXPECT_TRUE(read({"--version"}).version);
  EXPECT_FALSE(read({"a"}).help || read({"a"}).version);
  EXPECT_FALSE(suiteVersion().empty());
}

TEST(CommandLine, WrongCommandLinesNameTheOptionAndTheReason) {
  struct Case {
    std::vector<std::string> words;
    std::string name;
    std::string reason;
  };
  // The name is the option without its value, so "--colour=red" is reported as "--colour". In the
  // cluster "-qz" the q is valid and the complaint names just the z. For "--count" the reason
  // comes from wholeNumber, which is never told the option, so the name has to be added on the way
  // out.
  const Case cases[] = {
      {{"--colour"}, "--colour", "no such option"},
      {{"--colour=red"}, "--colour", "no such option"},
      {{"-z"}, "-z", "no such option"},
      {{"-qz"}, "-z", "no such option"},
      {{"--quiet=yes"}, "--quiet", "no such option"},  // glibc's word for a flag given a value
      {{"a", "--rate"}, "--rate", "needs a value"},
      {{"-r"}, "-r", "needs a value"},
      {{"--count", "12"}, "--count", "wants a whole number from 1 to 9, not '12'"},
      {{"--count=x"}, "--count", "wants a whole number from 1 to 9, not 'x'"},
  };
  for (const Case& c : cases) {
    try {
      read(c.words);
      // Without this line a command line that is wrongly accepted would pass the test, as no
      // exception means no comparison.
      ADD_FAILURE() << "accepted: " << testing::PrintToString(c.words);
    } catch (const UsageError& e) {
      EXPECT_EQ(e.name, c.name) << testing::PrintToString(c.words);
      EXPECT_EQ(e.reason, c.reason) << testing::PrintToString(c.words);
    }
  }
}

TEST(CommandLine, OperandsAreTakenAfterTheOptionsButNotForHelpOrVersion) {
  const auto takenFrom = [](std::vector<std::string> words) {
    std::vector<std::string> taken;
    bool quiet = false;
    CommandLine line("prog", "usage: prog\n");
    line.flag("quiet", 'q', [&] { quiet = true; });
    line.takeOperands([&](const std::vector<std::string>& names) {
      // This check also serves the help and version cases: they give no name and one name, so
      // running this callback for them would throw instead of leaving the list empty.
      if (names.size() != 2) throw UsageError("give two names");
      taken = names;
      // The flag stands last in "a b -q", so "quiet" here proves that operands wait until the
      // options after them are read.
      taken.push_back(quiet ? "quiet" : "loud");  // the options are all read by now
    });
    test::readCommandLine(line, std::move(words));
    return taken;
  };
  EXPECT_EQ(takenFrom({"a", "b", "-q"}), (std::vector<std::string>{"a", "b", "quiet"}));
  EXPECT_TRUE(takenFrom({"--help"}).empty());
  EXPECT_TRUE(takenFrom({"--version", "a"}).empty());
  try {
    takenFrom({"a"});
    ADD_FAILURE() << "one name accepted";
  } catch (const UsageError& e) {
    // A complaint about the operands belongs to no option, so its name is empty.
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.reason, "give two names");
  }
}

TEST(CommandLine, ValueReadersSayWhatTheyWant) {
  EXPECT_EQ(wholeNumber("-3", -5, 5), -3);
  EXPECT_EQ(decimalNumber("+5"), 5.0);
  EXPECT_EQ(decimalNumber("1e3"), 1000.0);
  EXPECT_EQ(decimalNumber("-0.25", -1, 1), -0.25);
  // An empty item between commas is kept and counted: "1,,3" has three values, the middle one
  // empty.
  EXPECT_EQ(commaList("1,,3", 3, 3), (std::vector<std::string>{"1", "", "3"}));
  // The readers are wrapped in functions so that each throws inside the loop's try block, not
  // while the table is built. Equal limits shorten the wording: 3 to 3 is "3 values", while 1 to 2
  // is "1 to 2 values".
  const struct {
    std::function<void()> read;
    const char* reason;
  } refused[] = {
      {[] { wholeNumber("", 0, 1); }, "wants a whole number from 0 to 1, not ''"},
      {[] { wholeNumber("1.5", 0, 9); }, "wants a whole number from 0 to 9, not '1.5'"},
      {[] { wholeNumber(" 1", 0, 9); }, "wants a whole number from 0 to 9, not ' 1'"},
      {[] { decimalNumber("nan"); }, "wants a number, not 'nan'"},
      {[] { decimalNumber("inf"); }, "wants a number, not 'inf'"},
      {[] { decimalNumber("3x"); }, "wants a number, not '3x'"},
      {[] { decimalNumber("200", 1, 127); }, "wants a number from 1 to 127, not '200'"},
      {[] { commaList("1,2,3", 1, 2); }, "wants 1 to 2 values separated by commas, not '1,2,3'"},
      {[] { commaList("1", 3, 3); }, "wants 3 values separated by commas, not '1'"},
  };
  for (const auto& r : refused) {
    try {
      r.read();
      ADD_FAILURE() << "accepted, expected: " << r.reason;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.reason, r.reason);
    }
  }
}

// The letter after the caret is the byte with bit 0x40 flipped: ESC 0x1B gives 0x5B, "[", and DEL
// 0x7F gives 0x3F, "?". The text with a NUL needs its explicit length of 3, or the string would
// end after "a".
TEST(VisibleText, ControlCharactersBecomeCaretPairs) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.wav", "plain name.wav"},   {"x\033]0;PWNED\007\033[2J", "x^[]0;PWNED^G^[[2J"},
      {std::string("a\0b", 3), "a^@b"},       {"\t\r\n\x1f\x7f", "^I^M^J^_^?"},
      {"caf\xc3\xa9 ^ ~", "caf\xc3\xa9 ^ ~"},  // UTF-8 and printable ASCII stay
  };
  for (const auto& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
}

// A bad or forbidden sequence is escaped byte by byte, while valid characters beside it stay. The
// literals are split before "2J" because 2 is a hex digit and would otherwise be taken into the \x
// escape.
TEST(VisibleText, C1ControlsAndBytesThatAreNotUtf8BecomeHexEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // CSI as UTF-8
      {"\x9b"
       "2J",
       "\\x9b2J"},                                     // CSI as a raw byte
      {"\xc2\x80 \xc2\x9f", "\\xc2\\x80 \\xc2\\x9f"},  // the ends of the C1 range
      {"\xc2\xa0\xe2\x82\xac\xf0\x9f\x8e\xb5",
       "\xc2\xa0\xe2\x82\xac\xf0\x9f\x8e\xb5"},  // U+00A0, euro, a note
      {"\xc3", "\\xc3"},                         // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                // an overlong slash
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // a surrogate
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
    // The two functions must agree: a text counts as having control characters exactly when
    // showing it changes it.
    EXPECT_EQ(hasControlCharacter(c.text), c.text != c.shown) << c.shown;
  }
  EXPECT_TRUE(hasControlCharacter("\033[2J\n"));
  EXPECT_FALSE(hasControlCharacter("GAME 2"));
}

}  // namespace
}  // namespace ddv
