#include "platform/console.h"

#include "platform/number_form.h"
#include "platform/program_end.h"

namespace ddv {

Console::Console() = default;

void Console::locate(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    errorStop("cursor off the screen at row " + std::to_string(row) + ", column " +
              std::to_string(column));
  }
  row_ = row;
  column_ = column;
}

void Console::clear() {
  cells_.fill(Cell{' ', colour_});
  row_ = 1;
  column_ = 1;
  ++changes_;
  if (painter_ != nullptr) painter_->clear();
}

void Console::setColour(int colour) { colour_ = static_cast<std::uint8_t>(colour & 15); }

void Console::newRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  for (std::size_t i = 0; i + kColumns < cells_.size(); ++i) cells_[i] = cells_[i + kColumns];
  for (std::size_t i = cells_.size() - kColumns; i < cells_.size(); ++i) cells_[i] = Cell{' ', colour_};
  ++changes_;
  if (painter_ != nullptr) painter_->scrollUp();
}

void Console::put(char ch) {
  if (column_ > kColumns) newRow();
  Cell& target = cells_[index(row_, column_)];
  const Cell next{ch, colour_};
  if (!(target == next)) {
    target = next;
    ++changes_;
    if (painter_ != nullptr) painter_->paint(row_, column_, next);
  }
  ++column_;
}

void Console::print(std::string_view text) {
  const auto room = static_cast<std::size_t>(kColumns + 1 - column_);
  if (text.size() > room && text.size() <= static_cast<std::size_t>(kColumns) && column_ > 1) newRow();
  for (char ch : text) put(ch);
}

void Console::printNumber(double value) { print(numberForm(value)); }

void Console::endLine() { newRow(); }

void Console::nextZone() {
  const int blanks = kZoneWidth - (column_ - 1) % kZoneWidth;
  if (column_ + blanks >= 71) {
    endLine();
    return;
  }
  for (int i = 0; i < blanks; ++i) put(' ');
}

void Console::backspace() {
  if (column_ <= 1) return;
  --column_;
  Cell& target = cells_[index(row_, column_)];
  target = Cell{' ', colour_};
  ++changes_;
  if (painter_ != nullptr) painter_->paint(row_, column_, target);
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

}  // namespace ddv
