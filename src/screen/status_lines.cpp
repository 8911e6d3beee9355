/*
 * Prints the status rows, or puts the printing off by keeping the values each row shows. Each show
 * routine works out how long its line would be and asks whether it may wait: if so the values and
 * colour are stored, otherwise the cursor is placed and the line is printed at once. Waiting is
 * possible only while this object is the console's pending one. settle later prints what was kept,
 * place by place, through the same print helpers, then restores the cursor and colour. The
 * measured lengths must therefore agree with what those helpers print.
 */
#include "screen/status_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/number_form.h"

namespace ddv {
namespace {

constexpr std::string_view kBitOne = "Bit: 1  Phase:";
constexpr std::string_view kBitZero = "Bit: 0  Phase:";
constexpr std::string_view kPosition = " WAV Pos:";
constexpr std::string_view kUnknown = " Unknown Phase:";
constexpr std::string_view kByte = "Byte";
constexpr std::string_view kTotal = "Total Recs:";
constexpr std::string_view kReading = " Reading:";

// Each place's part of its row: up to the next place on the row, or the row's end.
constexpr int kBitRoom = kColumns + 1 - screen::kBitLine.column;
// Columns 9 to 34, so 26 characters; the longest phrase has 21.
constexpr int kPhraseRoom = screen::kVerdict.column - screen::kStatusPhrase.column;
constexpr int kByteRoom = screen::kRecordsLine.column - screen::kByteLine.column;
constexpr int kVerdictRoom = kColumns + 1 - screen::kVerdict.column;
constexpr int kRecordsRoom = kColumns + 1 - screen::kRecordsLine.column;

// The fixed words of a 0 bit take 14 + 9 + 15 = 38 characters, which leaves 58 of the buffer's 96
// for the three numbers. append checks no bound, so longer wording must be weighed against that
// size.
void printBit(Console& con, bool one, float pol, std::int64_t i, float chkbth) {
  // Put together in one buffer and printed at once, as one line.
  char line[96];
  // Shared by all the numbers of the line: each one must be appended before the next is formed
  // over it.
  char number[kNumberFormMax];
  std::size_t length = 0;
  auto append = [&](std::string_view text) {
    text.copy(line + length, text.size());
    length += text.size();
  };
  append(one ? kBitOne : kBitZero);
  append(numberForm(pol, number));
  append(kPosition);
  append(numberForm(i, number));
  if (!one) {
    append(kUnknown);
    append(numberForm(chkbth, number));
  }
  con.print(std::string_view(line, length));
}

void printByte(Console& con, float number, std::string_view digits) {
  con.print(kByte);
  con.printNumber(number);
  con.print(digits);
}

void printRecords(Console& con, float recs, float currrec) {
  con.print(kTotal);
  con.printNumber(recs);
  con.print(kReading);
  con.printNumber(currrec);
}

}  // namespace

// The helpers below are inlined into each line's routine, where the place is a constant:
// they run at every window and bit.
template <typename Line, typename Same>
[[gnu::always_inline]] inline bool StatusLines::repeats(Console& con, const Place<Line>& place,
                                                        const screen::Text& where, Same same) {
  // True means the newest kept line already shows the same thing in the same colour, so the caller
  // stores nothing. With nothing kept, or once the console no longer waits on this object, there
  // is nothing to compare with.
  if (place.count == 0 || con.pending() != this) return false;
  const auto& last = place.newest();
  const int colour = where.colour != screen::kModeColour ? where.colour : con.colour();
  if (last.colour != colour || !same(last.line)) return false;
  hold(con, where);
  return true;
}

[[gnu::always_inline]] inline bool StatusLines::mayWait(Console& con, const screen::Text& where,
                                                        std::size_t length, int room,
                                                        bool keepable) {
  // A false result leaves the cursor at the place, and the caller must print; after true it must
  // keep the line. A text longer than its room is not kept, because settle prints by place and not
  // in order of arrival, so an overlap with the next place could come out differently.
  if (!keepable || con.pending() != this || length > static_cast<std::size_t>(room)) {
    screen::place(con, where);
    return false;
  }
  hold(con, where);
  return true;
}

std::size_t StatusLines::positionLength(std::int64_t i) {
  // The length is worked out again only when the number leaves the range measured last. For 12345
  // the length is 7, thus 5 digits, and the range becomes 10000 up to but not including 100000.
  if (i < positionFrom_ || i >= positionTo_) {
    positionLength_ = numberFormLength(i);
    // Byte numbers of 0 to 9 999 999 that have as many digits as this one.
    const std::size_t digits = positionLength_ - 2;
    if (i >= 0 && i < 10'000'000) {
      // One digit starts from 0, since the range has to take in 0 itself.
      positionFrom_ = digits == 1 ? 0 : kPowersOfTen[digits - 1];
      positionTo_ = kPowersOfTen[digits];
    } else {
      // Outside the table's reach the range holds this one number, so a different one is measured
      // afresh.
      positionFrom_ = i;
      positionTo_ = i + 1;
    }
  }
  return positionLength_;
}

void StatusLines::showBit(Console& con, bool one, float pol, std::int64_t i, float chkbth) {
  // Measured for both kinds of bit and chosen as data: the bit follows the recording.
  const std::size_t oneLength =
      kBitOne.size() + numberFormLength(pol) + kPosition.size() + positionLength(i);
  // Building on the length for a 1 bit works because both opening texts have 14 characters.
  const std::size_t zeroLength = oneLength + kUnknown.size() + numberFormLength(chkbth);
  const std::size_t length = one ? oneLength : zeroLength;
  if (mayWait(con, screen::kBitLine, length, kBitRoom)) {
    bit_.keep(BitLine{pol, chkbth, i, one}, length, con.colour());
    return;
  }
  printBit(con, one, pol, i, chkbth);
  con.endLine();
}

namespace {

std::uint64_t word(const char* at) {
  // Copied rather than read through a cast pointer, as the characters need not be aligned for a
  // 64-bit load.
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// Compared inline in eight-byte words, the last one overlapping: the phrase is compared at
// every window, and a call of the library's memcmp costs more than the comparison.
bool sameText(const char* chars, std::size_t size, std::string_view text) {
  if (size != text.size()) return false;
  const char* other = text.data();
  // Shorter texts have no whole word, and the subtraction for the last word would wrap below zero.
  if (size < sizeof(std::uint64_t)) return std::equal(chars, chars + size, other);
  // For 20 characters the loop compares the words at 0 and 8, and the last word starts at 12,
  // overlapping by four. For exactly 8 the loop does not run and the last word covers everything.
  for (std::size_t k = 0; k + sizeof(std::uint64_t) < size; k += sizeof(std::uint64_t)) {
    if (word(chars + k) != word(other + k)) return false;
  }
  const std::size_t last = size - sizeof(std::uint64_t);
  return word(chars + last) == word(other + last);
}

}  // namespace

[[gnu::always_inline]] inline void StatusLines::showText(Console& con, Place<Text>& place,
                                                         const screen::Text& where, int room,
                                                         std::string_view text) {
  if (repeats(con, place, where,
              [&](const Text& last) { return sameText(last.chars, last.size, text); })) {
    return;
  }
  // The capacity test must pass before the copy below, which writes the whole text into the fixed
  // array.
  if (mayWait(con, where, text.size(), room, text.size() <= sizeof(Text::chars))) {
    Text kept{};
    text.copy(kept.chars, text.size());
    kept.size = static_cast<std::uint8_t>(text.size());
    place.keep(kept, text.size(), con.colour());
    return;
  }
  con.print(text);
  con.endLine();
}

void StatusLines::keepPhrase(Console& con, Phrase phrase) {
  // The phrase changes only at data marks.
  const std::string_view text = phraseText(phrase);
  if (mayWait(con, screen::kStatusPhrase, text.size(), kPhraseRoom)) {
    Text kept{};
    text.copy(kept.chars, text.size());
    kept.size = static_cast<std::uint8_t>(text.size());
    phrase_.keep(kept, text.size(), con.colour());
    // Set only when the phrase was kept; one printed at once leaves the old value.
    phraseKept_ = phrase;
    return;
  }
  con.print(text);
  con.endLine();
}

void StatusLines::showByte(Console& con, float number, std::string_view digits) {
  const std::size_t length = kByte.size() + numberFormLength(number) + digits.size();
  // The digits must fit both the 15 columns of the place, together with the word and number, and
  // the array they are copied into.
  if (mayWait(con, screen::kByteLine, length, kByteRoom,
              digits.size() <= sizeof(ByteLine::digits))) {
    ByteLine line{};
    line.number = number;
    digits.copy(line.digits, digits.size());
    line.size = static_cast<std::uint8_t>(digits.size());
    byte_.keep(line, length, con.colour());
    return;
  }
  printByte(con, number, digits);
  con.endLine();
}

void StatusLines::showVerdict(Console& con, std::string_view stat2) {
  // The verdict changes once a record copy.
  showText(con, verdict_, screen::kVerdict, kVerdictRoom, stat2);
}

void StatusLines::showRecords(Console& con, float recs, float currrec) {
  // The count and the record being read change once a record.
  if (repeats(con, records_, screen::kRecordsLine, [&](const RecordsLine& last) {
        // Compared as bits, not as numbers: 0 and -0 count as different, and a NaN equals itself.
        return std::memcmp(&last.recs, &recs, sizeof recs) == 0 &&
               std::memcmp(&last.currrec, &currrec, sizeof currrec) == 0;
      })) {
    return;
  }
  const std::size_t length =
      kTotal.size() + numberFormLength(recs) + kReading.size() + numberFormLength(currrec);
  if (mayWait(con, screen::kRecordsLine, length, kRecordsRoom)) {
    records_.keep(RecordsLine{recs, currrec}, length, con.colour());
    return;
  }
  printRecords(con, recs, currrec);
  con.endLine();
}

template <typename Line, typename Print>
void StatusLines::printKept(Console& con, Place<Line>& place, const screen::Text& where,
                            Print print) {
  // Slots are used from 1 to count and printed in that order, each in the colour stored with it,
  // as the console's colour may have changed since.
  for (int k = 1; k <= place.count; ++k) {
    con.locate(where.row, where.column);
    con.setColour(place.kept[k].colour);
    print(place.kept[k].line);
    con.endLine();
  }
  // With the place emptied, the next line is not taken for a repeat, even if it is equal.
  place.count = 0;
}

void StatusLines::settle(Console& con) {
  // Taken before any printing, because each kept line moves the cursor and sets the colour;
  // whoever prints next must find both as they were.
  const Console::Cursor cursor = con.cursor();
  const int colour = con.colour();
  printKept(con, bit_, screen::kBitLine,
            [&](const BitLine& l) { printBit(con, l.one, l.pol, l.i, l.chkbth); });
  printKept(con, phrase_, screen::kStatusPhrase,
            [&](const Text& t) { con.print(std::string_view(t.chars, t.size)); });
  printKept(con, byte_, screen::kByteLine, [&](const ByteLine& l) {
    printByte(con, l.number, std::string_view(l.digits, l.size));
  });
  printKept(con, verdict_, screen::kVerdict,
            [&](const Text& t) { con.print(std::string_view(t.chars, t.size)); });
  printKept(con, records_, screen::kRecordsLine,
            [&](const RecordsLine& l) { printRecords(con, l.recs, l.currrec); });
  con.setColour(colour);
  con.setCursor(cursor);
}

}  // namespace ddv
