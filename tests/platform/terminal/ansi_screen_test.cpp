/*
 * Checks the escape sequences that AnsiScreen produces in two ways. Some tests compare the text of
 * a frame exactly; others play it into a small terminal model and compare the resulting cells and
 * cursor with the Console it was made from. AnsiScreen sends differences from the frame before, so
 * a model must be given the frames of one screen in order, starting with a full one.
 */
#include "platform/terminal/ansi_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ddv {
namespace {

// A small VT terminal, with automatic wrap off as the terminal display runs it: enough
// to play frames back and see what a person would see.
struct TerminalModel {
  std::array<Cell, kRows * kColumns> cells{};
  // Row and column count from 1, as in the cursor sequences and in Console.
  int row = 1;
  int column = 1;
  // -1 means no colour is in force, as at the start and after a plain reset; drawing a character
  // then fails the test.
  int colour = -1;
  bool cursorShown = true;

  Cell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * kColumns + c - 1)]; }

  // Applies one frame on top of what earlier frames left. A failed ASSERT leaves this function but
  // not the calling test, so the checks after it still run.
  void play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] != '\x1b') {
        ASSERT_GE(colour, 0) << "a character drawn before any colour was set";
        at(row, column) = Cell{bytes[i], static_cast<std::uint8_t>(colour)};
        // With wrap off the cursor stays in the last column, and a further character would
        // overwrite that cell.
        if (column < kColumns) ++column;
        ++i;
        continue;
      }
      ASSERT_EQ(bytes.at(i + 1), '[');
      // The parameters run from after the bracket to the first of the five final letters the model
      // knows; a sequence without one fails here.
      const std::size_t end = bytes.find_first_of("HJmhl", i + 2);
      ASSERT_NE(end, std::string::npos);
      const std::string params = bytes.substr(i + 2, end - i - 2);
      switch (bytes[end]) {
        case 'H':
          // stoi stops at the semicolon: "3;5" gives row 3, and the text after the semicolon gives
          // column 5.
          row = std::stoi(params);
          column = std::stoi(params.substr(params.find(';') + 1));
          break;
        case 'J':
          ASSERT_EQ(params, "2");
          // A cleared cell holds a zero character, not a space, so one that the frame fails to
          // redraw can be told from a drawn blank. The cursor stays where it was.
          cells.fill(Cell{'\0', 0});
          break;
        case 'm':
          colour = params == "0" ? -1 : pcColourOf(params);
          break;
        default:
          ASSERT_EQ(params, "?25");
          cursorShown = bytes[end] == 'h';
      }
      i = end + 1;
    }
  }

  // "0;40;FG": the PC colour whose ANSI foreground is FG.
  static int pcColourOf(const std::string& params) {
    EXPECT_EQ(params.substr(0, 5), "0;40;");
    const int code = std::stoi(params.substr(5));
    // Codes from 90 are the bright half: 93 becomes 11, which is PC colour 14, while 34 becomes 4,
    // which is PC colour 1.
    const int ansi = code >= 90 ? code - 90 + 8 : code - 30;
    // Inverts ansiColour by search, so a wrong table would go unnoticed here; the first test pins
    // the table itself.
    for (int pc = 0; pc < 16; ++pc) {
      if (ansiColour(pc) == ansi) return pc;
    }
    ADD_FAILURE() << "no PC colour for " << params;
    return 0;
  }

  // Stops at the first differing cell, so a shifted screen gives one message rather than one for
  // each cell.
  void expectShows(const Console& console) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        ASSERT_EQ(at(r, c), console.cell(r, c)) << "row " << r << ", column " << c;
      }
    }
  }
};

TEST(AnsiScreen, MapsThePcColoursToTheAnsiOnes) {
  // The two orders swap the red and blue bits and keep green and brightness: 1 becomes 4, 3
  // becomes 6 and 12 becomes 9.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansiColour(pc), expected[pc]) << "PC colour " << pc;
  EXPECT_EQ(colourSequence(0), "\x1b[0;40;30m");
  EXPECT_EQ(colourSequence(1), "\x1b[0;40;34m");
  EXPECT_EQ(colourSequence(4), "\x1b[0;40;31m");
  EXPECT_EQ(colourSequence(7), "\x1b[0;40;37m");
  EXPECT_EQ(colourSequence(8), "\x1b[0;40;90m");
  EXPECT_EQ(colourSequence(14), "\x1b[0;40;93m");
  EXPECT_EQ(colourSequence(15), "\x1b[0;40;97m");
}

TEST(AnsiScreen, FramesPlayBackToTheScreenThroughEveryKindOfChange) {
  Console console;
  AnsiScreen screen;
  TerminalModel terminal;
  terminal.play(screen.frame(console, false));
  terminal.expectShows(console);
  EXPECT_FALSE(terminal.cursorShown);

  console.locate(1, 57);
  console.setColour(14);
  console.print("DEDUVIDIRO Version 0.4B");
  console.setColour(2);
  console.locate(25, 70);
  console.print("last cell of all");  // wraps at row 25 and scrolls the screen
  terminal.play(screen.frame(console, true));
  terminal.expectShows(console);
  EXPECT_TRUE(terminal.cursorShown);
  // A visible cursor has to end where the console has it, even though drawing the changes left it
  // elsewhere.
  EXPECT_EQ(terminal.row, console.row());
  EXPECT_EQ(terminal.column, console.column());

  console.setColour(4);
  console.locate(10, 75);
  console.print("right edge");  // starts on the next row: the cursor ends in column 81
  console.locate(12, 70);
  console.print("0123456789");  // ends in column 80, cursor waiting past the row
  terminal.play(screen.frame(console, true));
  terminal.expectShows(console);
  EXPECT_EQ(terminal.row, 12);
  EXPECT_EQ(terminal.column, kColumns);

  console.clear();
  console.print("\x01\x80");  // not printable: shown as "?"
  terminal.play(screen.frame(console, false));
  EXPECT_EQ(terminal.at(1, 1).ch, '?');
  EXPECT_EQ(terminal.at(1, 2).ch, '?');
}

TEST(AnsiScreen, DrawsOnlyWhatChanged) {
  Console console;
  AnsiScreen screen;
  // The first frame draws the whole screen; it is taken here so that the later ones hold
  // differences alone.
  screen.frame(console, false);
  EXPECT_EQ(screen.frame(console, false), "");

  console.locate(3, 5);
  console.setColour(14);
  console.print("AB");
  console.locate(3, 9);
  console.print("C");
  // Columns 7 and 8 did not change, so the frame jumps over them to column 9; the colour is still
  // in force and is not sent again.
  EXPECT_EQ(screen.frame(console, false), "\x1b[3;5H\x1b[0;40;93mAB\x1b[3;9HC");

  console.setColour(7);
  console.print("d");
  EXPECT_EQ(screen.frame(console, true), "\x1b[0;40;37md\x1b[?25h");  // cursor already there
  EXPECT_EQ(screen.frame(console, true), "");
  console.locate(20, 1);
  // Nothing was drawn, but a shown cursor must follow the console. Hiding it afterwards needs no
  // move.
  EXPECT_EQ(screen.frame(console, true), "\x1b[20;1H");
  EXPECT_EQ(screen.frame(console, false), "\x1b[?25l");
}

TEST(AnsiScreen, DrawsEverythingAgainAfterBeingInvalidated) {
  Console console;
  AnsiScreen screen;
  screen.frame(console, false);
  screen.invalidate();
  const std::string frame = screen.frame(console, false);
  EXPECT_EQ(frame.rfind("\x1b[0m\x1b[2J", 0), 0u);
  // A fresh model knows nothing of the first frame, so it matches the console only if this frame
  // redraws all that is needed.
  TerminalModel terminal;
  terminal.play(frame);
  terminal.expectShows(console);
}

TEST(AnsiScreen, FinalTextKeepsColoursAndTrimsBlanks) {
  Console console;
  console.setColour(14);
  console.print("Save");
  console.setColour(7);
  console.print(" Complete.   ");
  console.locate(3, 2);
  console.print("x");
  const std::string text = colouredScreenText(console);
  // Blanks before the x are kept and those after "Complete." dropped; an empty row is a bare
  // newline. The colours name no background, unlike those of a frame.
  const std::string expected =
      "\x1b[0;93mSave\x1b[0;37m Complete.\x1b[0m\n\n\x1b[0;37m x\x1b[0m\n" +
      std::string(kRows - 3, '\n');
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace ddv
