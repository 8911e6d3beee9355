#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc_colours.h"

namespace ddv {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kZoneWidth = 14;
inline constexpr std::size_t kMaxAnswer = 255;

struct Cell {
  char ch = ' ';
  std::uint8_t colour = pc::kLightGrey;
  bool operator==(const Cell&) const = default;
};

// Receives every change of the text screen, for painting it elsewhere (the graphics
// screen paints each character cell into its framebuffer).
class CellPainter {
 public:
  virtual ~CellPainter() = default;
  virtual void paint(int row, int column, Cell cell) = 0;
  virtual void scrollUp() = 0;
  virtual void clear() = 0;
};

class Console;

// Text kept back to be printed later (the status rows the scan rewrites at every bit).
// Before anything else changes the screen, the console has it printed, so the screen
// always comes out as if it had been printed at once.
class PendingText {
 public:
  virtual ~PendingText() = default;
  virtual void settle(Console& console) = 0;
};

// The virtual 80 x 25 text screen: a character and a colour per cell, a cursor, the
// current colour, printing with wrap and scrolling, and print zones. Rows and columns
// count from 1. After a print that ends in column 80 the cursor waits past the row's
// end (column 81): the next character, line end or zone move goes on at the next row.
class Console {
 public:
  Console();

  void locate(int row, int column);
  void clear();
  void setColour(int colour);
  int colour() const { return colour_; }

  // Prints at the cursor. A text that does not fit on the rest of the row but fits on
  // an empty row starts on the next row; a longer one wraps where the row ends.
  void print(std::string_view text);
  void printNumber(double value);  // number form
  void endLine();
  void nextZone();
  // Erases the character before the cursor on the current row (line editing).
  void backspace();

  int row() const { return row_; }
  int column() const { return column_; }
  Cell cell(int row, int column) const {
    const std::size_t i = index(row, column);
    return Cell{chars_[i], colours_[i]};
  }
  std::string rowText(int row) const;  // the row's characters, trailing blanks trimmed
  std::string screenText() const;      // all rows, one per line
  // Grows with every print and every other change (a print that leaves the screen as
  // it was counts too: displays compare cells themselves before they draw).
  std::uint64_t changes() const { return changes_; }

  void setPainter(CellPainter* painter);

  // The text kept back for this console; `holdBack()` says that some waits. Until the
  // next settle() every change of the screen's cells prints it first.
  void attachPending(PendingText* pending) { pending_ = pending; }
  const PendingText* pending() const { return pending_; }
  void holdBack() { held_ = pending_ != nullptr; }
  void settle() {
    if (held_) settleHeld();
  }

  // The cursor as it stands, column 81 included (after a print that ended the row).
  struct Cursor {
    int row;
    int column;
  };
  Cursor cursor() const { return {row_, column_}; }
  void setCursor(Cursor cursor) {
    row_ = cursor.row;
    column_ = cursor.column;
  }

 private:
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }
  void put(char ch);
  void newRow();

  void setCell(std::size_t i, Cell cell);
  void settleHeld();

  // Characters and colours in separate arrays, so that comparing and copying a printed
  // text is a plain memory compare and copy.
  std::array<char, kRows * kColumns> chars_;
  std::array<std::uint8_t, kRows * kColumns> colours_;
  std::array<std::uint8_t, kColumns> colourRow_;  // a row of the current colour
  int row_ = 1;
  int column_ = 1;
  std::uint8_t colour_ = pc::kLightGrey;
  std::uint64_t changes_ = 0;
  CellPainter* painter_ = nullptr;
  PendingText* pending_ = nullptr;
  bool held_ = false;
};

// The screen's 25 rows as plain text, trailing blanks trimmed, control characters as caret
// pairs (visible_text.h): the final screen for standard output when it is no terminal.
std::string visibleScreenText(const Console& console);

}  // namespace ddv
