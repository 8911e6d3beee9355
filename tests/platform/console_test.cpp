/*
 * Pins down the text screen of 25 rows and 80 columns, both counted from 1, and the questions
 * asked on it. The console tests move the cursor, print, then read back rows, cells and the
 * cursor. The question tests run on a headless setup with scripted input lines, and check the
 * answer returned as well as its echo on the screen. Much of this rests on one rule: a full row
 * leaves the cursor waiting, and the move down happens with the next output.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "support/headless_run.h"

namespace ddv {
namespace {

TEST(Console, TextThatDoesNotFitStartsOnTheNextRow) {
  Console con;
  con.locate(3, 75);
  con.print("123456");  // fits exactly: columns 75..80
  // Column 75 is index 74 in the row's text.
  EXPECT_EQ(con.rowText(3).substr(74), "123456");
  con.locate(4, 76);
  con.print("123456");  // does not fit on the rest of the row
  EXPECT_EQ(con.rowText(4), "");
  EXPECT_EQ(con.rowText(5), "123456");
  EXPECT_EQ(con.row(), 5);
  EXPECT_EQ(con.column(), 7);
}

// Text that no row could hold starts at the cursor instead of moving down first: from column 5, 76
// characters fit and 24 go on to the next row.
TEST(Console, TextLongerThanARowWrapsWhereTheRowEnds) {
  Console con;
  con.locate(2, 5);
  con.print(std::string(100, 'x'));
  EXPECT_EQ(con.rowText(2), std::string(4, ' ') + std::string(76, 'x'));
  EXPECT_EQ(con.rowText(3), std::string(24, 'x'));
}

TEST(Console, AFullRowFollowedByALineEndMakesNoEmptyRow) {
  Console con;
  con.locate(1, 1);
  con.print(std::string(80, 'a'));
  EXPECT_EQ(con.row(), 1);  // waiting past the row's end
  // Uses up the waiting move to row 2; moving down for both the full row and the line end would
  // put "b" on row 3.
  con.endLine();
  con.print("b");
  EXPECT_EQ(con.rowText(2), "b");

  con.locate(5, 1);
  con.print(std::string(80, 'c'));
  con.print("d");  // the next character goes on at the next row
  EXPECT_EQ(con.rowText(6), "d");
}

TEST(Console, LineEndOnTheLastRowScrollsAndAFullLastRowDoesNotScrollEarly) {
  Console con;
  con.locate(1, 1);
  con.print("top");
  con.locate(25, 1);
  con.print(std::string(80, 'z'));
  EXPECT_EQ(con.rowText(1), "top");  // a print ending in column 80 does not scroll yet
  con.endLine();
  EXPECT_EQ(con.rowText(24), std::string(80, 'z'));
  EXPECT_EQ(con.rowText(25), "");
  EXPECT_EQ(con.rowText(1), "");
  EXPECT_EQ(con.row(), 25);
}

// Zones are 14 columns wide and start at 1, 15, 29, 43 and 57. A cursor already on a zone's start
// goes to the following one, so 15 leads to 29.
TEST(Console, NextZoneWritesBlanksOrEndsTheLine) {
  struct ZoneCase {
    int from;
    int row;     // row after the move (1 = same row)
    int column;  // column after the move
  };
  const ZoneCase cases[] = {
      {1, 1, 15},  {2, 1, 15},  {14, 1, 15}, {15, 1, 29},
      {30, 1, 43}, {45, 1, 57}, {56, 1, 57}, {57, 2, 1},  // would reach column 71
      {59, 2, 1},  {70, 2, 1},
  };
  for (const ZoneCase& c : cases) {
    Console con;
    con.locate(1, c.from);
    con.nextZone();
    EXPECT_EQ(con.row(), c.row) << "from " << c.from;
    EXPECT_EQ(con.column(), c.column) << "from " << c.from;
  }
}

TEST(Console, ColoursStayWithTheirCells) {
  Console con;
  con.setColour(14);
  con.print("AB");
  con.setColour(7);
  con.print("C");
  EXPECT_EQ(con.cell(1, 1), (Cell{'A', 14}));
  EXPECT_EQ(con.cell(1, 2), (Cell{'B', 14}));
  EXPECT_EQ(con.cell(1, 3), (Cell{'C', 7}));
}

// A number takes a sign place in front, blank or minus, and one blank behind, so 20000 fills seven
// columns.
TEST(Console, PrintNumberUsesTheNumberForm) {
  Console con;
  con.print("Size:");
  con.printNumber(20000);
  con.print("|");
  con.printNumber(-1);
  con.print("|");
  EXPECT_EQ(con.rowText(1), "Size: 20000 |-1 |");
}

TEST(Console, CursorOffTheScreenIsTheErrorStop) {
  Console con;
  EXPECT_THROW(con.locate(26, 1), ProgramEnd);
  EXPECT_THROW(con.locate(1, 81), ProgramEnd);
  EXPECT_THROW(con.locate(0, 1), ProgramEnd);
}

// Leading blanks are dropped and the answer stops at the first comma, but trailing blanks stay.
TEST(Ask, TextAnswerRules) {
  struct AnswerCase {
    const char* line;
    const char* text;
  };
  const AnswerCase cases[] = {
      {"tape", "tape"}, {"  tape", "tape"}, {"tape  ", "tape  "}, {"a,b", "a"}, {"  a, b", "a"},
      {",x", ""},       {"", ""},           {"   ", ""},          {"y ", "y "},
  };
  for (const AnswerCase& c : cases) EXPECT_EQ(textAnswer(c.line), c.text) << c.line;
}

TEST(Ask, PromptAnswerEchoAndLineEnd) {
  test::Headless run({"  my tape, side B"});
  run.io.console.locate(3, 1);
  EXPECT_EQ(run.io.askText("->"), "my tape");
  EXPECT_EQ(run.row(3), "->?   my tape, side B");  // echoed as typed
  EXPECT_EQ(run.io.console.row(), 4);
  EXPECT_EQ(run.io.console.column(), 1);
}

TEST(Ask, BarePromptAndEndOfInput) {
  test::Headless run;
  EXPECT_EQ(run.io.askText(""), "");
  // An empty line gives the same empty answer, so this is what tells the end of the input apart.
  EXPECT_TRUE(run.io.inputEnded());
  EXPECT_EQ(run.row(1), "?");
}

TEST(Ask, AnswersAreCutAt255Characters) {
  test::Headless run({std::string(300, 'q')});
  EXPECT_EQ(run.io.askLine("").size(), 255u);
  // "? " and 255 characters fill three rows and 17 columns of a fourth.
  EXPECT_EQ(run.row(4), std::string(17, 'q'));
  // Uncut, the 300 characters would also end on row 4 but fill 62 columns there, so the check of
  // 17 above is what shows the cut in the echo.
  EXPECT_EQ(run.row(5), "");
}

}  // namespace
}  // namespace ddv
