/*
 * Feeds key bytes one at a time to a LineEditor and checks the step it reports, the answer it
 * holds and what the console then shows. The editor echoes onto the console it was given, right
 * after any prompt already printed there, so answer and prompt share a row.
 */
#include "platform/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace ddv {
namespace {

struct Typed {
  LineEditor::Step step;
  std::string text;
};

// Stops at the first step other than kMore, so keys after the end of a line are not fed. With no
// keys the step stays kMore.
Typed type(Console& console, const std::string& keys, std::size_t maxLength = kMaxAnswer) {
  LineEditor editor(console, maxLength);
  LineEditor::Step step = LineEditor::Step::kMore;
  for (char key : keys) {
    // The cast passes a byte such as 0xC3 as 195 and not as a negative number where char is
    // signed.
    step = editor.feed(static_cast<unsigned char>(key));
    if (step != LineEditor::Step::kMore) break;
  }
  return {step, editor.text()};
}

struct KeysCase {
  const char* keys;
  LineEditor::Step step;
  const char* answer;
  // Rows read back without trailing blanks, so the prompt alone gives "->?".
  const char* row;  // the question's row afterwards
};

TEST(LineEditor, EditsAndEchoesTheAnswer) {
  using Step = LineEditor::Step;
  // Octal escapes stand before b and c because a hex escape would swallow those letters as further
  // digits. Tabs, other control bytes and bytes above 127 are dropped from both the answer and the
  // echo.
  const KeysCase cases[] = {
      {"tape\r", Step::kLineDone, "tape", "->? tape"},
      {"tape\n", Step::kLineDone, "tape", "->? tape"},
      {"ab\177c\r", Step::kLineDone, "ac", "->? ac"},
      {"ab\x08\x08\x08\x08z\r", Step::kLineDone, "z", "->? z"},  // never past the prompt
      {"\r", Step::kLineDone, "", "->?"},
      {"\x04", Step::kInputEnded, "", "->?"},
      {"a\004b\r", Step::kLineDone, "ab", "->? ab"},  // Ctrl-D only ends an empty line
      {"\x1b[Ax\x1bOPy\x1b[3~\r", Step::kLineDone, "xy", "->? xy"},  // cursor and function keys
      {"a\tb\x01\xc3\xa9!\r", Step::kLineDone, "ab!", "->? ab!"},
      {" , x \r", Step::kLineDone, " , x ", "->?  , x"},
      {"GAME", Step::kMore, "GAME", "->? GAME"},
  };
  for (const KeysCase& c : cases) {
    Console console;
    console.print("->? ");
    const Typed typed = type(console, c.keys);
    EXPECT_EQ(typed.step, c.step) << c.keys;
    EXPECT_EQ(typed.text, c.answer) << c.keys;
    EXPECT_EQ(console.rowText(1), c.row) << c.keys;
  }
}

// Of 300 keys the first 255 count, and the return still ends the line. With no prompt they fill
// three rows of 80 and leave 15 in row 4.
TEST(LineEditor, StopsAtTheLongestAnswer) {
  Console console;
  const Typed typed = type(console, std::string(300, 'x') + "\r", 255);
  EXPECT_EQ(typed.text, std::string(255, 'x'));
  EXPECT_EQ(console.rowText(4), std::string(255 - 3 * kColumns, 'x'));
}

// After the four-character prompt 76 of the 80 keys fit in row 1 and four wrap. Five deletions
// empty row 2 and free the last column of row 1, leaving 75; y then fills that column and z wraps
// again.
TEST(LineEditor, TakesBackCharactersAcrossARowEnd) {
  Console console;
  console.print("->? ");
  LineEditor editor(console, kMaxAnswer);
  for (int i = 0; i < 80; ++i) editor.feed('x');
  ASSERT_EQ(console.rowText(2), "xxxx");
  for (int i = 0; i < 5; ++i) editor.feed(0x7f);
  EXPECT_EQ(console.rowText(1), "->? " + std::string(75, 'x'));
  EXPECT_EQ(console.rowText(2), "");
  editor.feed('y');
  editor.feed('z');
  EXPECT_EQ(console.rowText(1), "->? " + std::string(75, 'x') + "y");
  EXPECT_EQ(console.rowText(2), "z");
  EXPECT_EQ(editor.text(), std::string(75, 'x') + "yz");
}

}  // namespace
}  // namespace ddv
