/*
 * Keeps the text screen as two parallel arrays, characters and colours, and moves the cursor
 * through them as text is printed, wrapped and scrolled. A text that fits on the row is copied in
 * one go; a longer one goes character by character through put(), which wraps by way of newRow().
 * Operations that alter cells first settle any text held back, then raise the change count and
 * tell the painter, if one is attached.
 */
#include "platform/console.h"

#include <cstring>

#include "platform/number_form.h"
#include "platform/program_end.h"
#include "platform/visible_text.h"

namespace ddv {

Console::Console() {
  chars_.fill(' ');
  colours_.fill(pc::kLightGrey);
  colourRow_.fill(pc::kLightGrey);
}

void Console::setCell(std::size_t i, Cell cell) {
  chars_[i] = cell.ch;
  colours_[i] = cell.colour;
}

// Column 81 is refused here, so a cursor waiting past the row's end can be put back only with
// setCursor(). Nothing is settled, since no cell changes.
void Console::locate(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    errorStop("cursor off the screen at row " + std::to_string(row) + ", column " +
              std::to_string(column));
  }
  row_ = row;
  column_ = column;
}

void Console::settleHeld() {
  // Cleared before the call because the pending text prints through this console, whose print()
  // settles again: with the flag still set, that would recurse without end.
  held_ = false;
  pending_->settle(*this);
}

void Console::clear() {
  settle();
  chars_.fill(' ');
  colours_.fill(colour_);
  row_ = 1;
  column_ = 1;
  ++changes_;
  if (painter_ != nullptr) painter_->clear();
}

void Console::setColour(int colour) {
  colour_ = static_cast<std::uint8_t>(colour & 15);
  colourRow_.fill(colour_);
}

void Console::newRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // Only a scroll settles, as moving the cursor down changes no cell. Held text has to land before
  // the rows move up, or it would end up beside the wrong rows.
  settle();
  std::memmove(chars_.data(), chars_.data() + kColumns, chars_.size() - kColumns);
  std::memmove(colours_.data(), colours_.data() + kColumns, colours_.size() - kColumns);
  std::memset(chars_.data() + chars_.size() - kColumns, ' ', kColumns);
  std::memset(colours_.data() + colours_.size() - kColumns, colour_, kColumns);
  ++changes_;
  if (painter_ != nullptr) painter_->scrollUp();
}

void Console::put(char ch) {
  settle();
  // Wrapping waits for the next character, so filling column 80 of the bottom row does not scroll
  // by itself.
  if (column_ > kColumns) newRow();
  const std::size_t i = index(row_, column_);
  const Cell next{ch, colour_};
  if (!(cell(row_, column_) == next)) {
    setCell(i, next);
    ++changes_;
    if (painter_ != nullptr) painter_->paint(row_, column_, next);
  }
  ++column_;
}

void Console::print(std::string_view text) {
  settle();
  const auto room = static_cast<std::size_t>(kColumns + 1 - column_);
  // At column 75 there is room for 6: a text of 10 moves to the next row, while one of 90 starts
  // here and wraps.
  if (text.size() > room && text.size() <= static_cast<std::size_t>(kColumns) && column_ > 1)
    newRow();
  if (text.size() <= static_cast<std::size_t>(kColumns + 1 - column_)) {
    // The whole text fits on this row: the status lines, reprinted at every bit, take
    // this path. Only a painter needs to know which cells really change.
    const std::size_t at = index(row_, column_);
    const std::size_t n = text.size();
    char* chars = chars_.data() + at;
    std::uint8_t* colours = colours_.data() + at;
    if (painter_ != nullptr) {
      // Runs before the copy below, which overwrites the old cells compared here.
      for (std::size_t i = 0; i < n; ++i) {
        if (chars[i] != text[i] || colours[i] != colour_) {
          painter_->paint(row_, column_ + static_cast<int>(i), Cell{text[i], colour_});
        }
      }
    }
    std::memcpy(chars, text.data(), n);
    std::memset(colours, colour_, n);
    ++changes_;
    column_ += static_cast<int>(n);
    return;
  }
  for (char ch : text) put(ch);
}

void Console::printNumber(double value) {
  char buffer[kNumberFormMax];
  print(numberForm(value, buffer));
}

void Console::endLine() { newRow(); }

void Console::nextZone() {
  // Column 1 gives 14 blanks and leads to column 15. From column 57 on, the next zone would start
  // at 71 or beyond, so the line ends instead.
  const int blanks = kZoneWidth - (column_ - 1) % kZoneWidth;
  if (column_ + blanks >= 71) {
    endLine();
    return;
  }
  for (int i = 0; i < blanks; ++i) put(' ');
}

void Console::backspace() {
  settle();
  // Stops at column 1 and never climbs to the row above; from column 81 it erases column 80.
  if (column_ <= 1) return;
  --column_;
  setCell(index(row_, column_), Cell{' ', colour_});
  ++changes_;
  if (painter_ != nullptr) painter_->paint(row_, column_, Cell{' ', colour_});
}

std::string Console::rowText(int row) const {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text += cell(row, c).ch;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Console::screenText() const {
  std::string text;
  for (int r = 1; r <= kRows; ++r) text += rowText(r) + "\n";
  return text;
}

void Console::setPainter(CellPainter* painter) { painter_ = painter; }

std::string visibleScreenText(const Console& console) {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += visibleText(console.rowText(row)) + "\n";
  return text;
}

}  // namespace ddv
