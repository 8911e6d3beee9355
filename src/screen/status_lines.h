#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "run/state.h"
#include "screen/screen_map.h"

namespace ddv {

// The status rows that the scan rewrites at every bit, window and byte: the bit line, the
// status phrase, the byte line, the verdict and the records line. Once attached to the
// console (the scan does that), they are kept as the values they show and printed only
// when the screen is looked at or something else is printed on it; until then each is
// printed at once.
//
// The screen comes out exactly as printing every line at once would have left it, the
// characters that a longer earlier line left behind included: of the lines one place
// received since it was last printed, a line that a later line at least as long covers
// is dropped, and the rest are printed oldest first. Each place keeps to its part of the
// row (so that the order between places does not matter); a line that would reach beyond
// it is printed at once. The cursor and the colour are set at once, as printing would.
class StatusLines : public PendingText {
 public:
  void attach(Console& con) { con.attachPending(this); }

  // "Bit: 1  Phase:" POL " WAV Pos:" I, and for a 0 bit " Unknown Phase:" CHKBTH.
  void showBit(Console& con, bool one, float pol, std::int64_t i, float chkbth);
  // STAT, known by the phrase it holds: the same phrase as the one last kept is the same
  // text without comparing it.
  void showPhrase(Console& con, Phrase phrase) {
    if (phrase == phraseKept_ && phrase_.count > 0 && con.pending() == this &&
        phrase_.newest().colour == screen::kStatusPhrase.colour) {
      hold(con, screen::kStatusPhrase);  // at every window: inline
      return;
    }
    keepPhrase(con, phrase);
  }
  void showByte(Console& con, float number, std::string_view digits);  // "Byte" n digits
  void showVerdict(Console& con, std::string_view stat2);              // STAT2
  void showRecords(Console& con, float recs, float currrec);           // "Total Recs:" ...

  void settle(Console& con) override;

 private:
  struct BitLine {
    float pol;
    float chkbth;
    std::int64_t i;
    bool one;
  };
  struct Text {
    char chars[48];
    std::uint8_t size;
  };
  struct ByteLine {
    float number;
    char digits[8];
    std::uint8_t size;
  };
  struct RecordsLine {
    float recs;
    float currrec;
  };

  // The lines one place received since it was last printed that no later line covers:
  // their lengths fall from the oldest to the newest, so there are at most 80.
  template <typename Line>
  struct Place {
    struct Kept {
      Line line;
      std::uint8_t length;
      std::uint8_t colour;
    };
    // kept[1] is the oldest, kept[count] the newest; kept[0] stands before them, longer
    // than any line, so that the covered lines are counted without testing for the start.
    Kept kept[kColumns + 1] = {Kept{Line{}, UINT8_MAX, 0}};
    int count = 0;
    void keep(const Line& line, std::size_t length, int colour) {
      // The bit line alternates between two lengths (a 0 bit's line is longer), so how
      // many lines a new one covers follows the recording's bits: the first two are
      // counted without a branch, the rare rest in the loop.
      count -= kept[count].length <= length;
      count -= kept[count].length <= length;
      while (kept[count].length <= length) --count;
      kept[++count] =
          Kept{line, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(colour)};
    }
    const Kept& newest() const { return kept[count]; }
  };

  // Whether a line of `length` at `where` may wait (it fits its room and, with `keepable`,
  // the place can hold it); if so, moves the cursor and takes the colour as printing it
  // would, else places the cursor for printing it now.
  // A line the same as the last one kept at its place (`same` tells) is covered by it:
  // only the cursor and the colour are set, as printing it would.
  template <typename Line, typename Same>
  bool repeats(Console& con, const Place<Line>& place, const screen::Text& where, Same same);
  // Moves the cursor and takes the colour as printing a line at `where` would, the line
  // itself kept back.
  [[gnu::always_inline]] void hold(Console& con, const screen::Text& where) {
    if (where.colour != screen::kModeColour && where.colour != con.colour())
      con.setColour(where.colour);
    con.setCursor({where.row + 1, 1});  // where the line's end leaves it (rows above the last)
    con.holdBack();
  }
  void keepPhrase(Console& con, Phrase phrase);
  // The length of a byte number's form, measured again only when the number leaves the
  // span of numbers with as many digits (the scan's numbers grow one by one).
  std::size_t positionLength(std::int64_t i);
  bool mayWait(Console& con, const screen::Text& where, std::size_t length, int room,
               bool keepable = true);
  // A line of text at its place, kept while it stays the same.
  void showText(Console& con, Place<Text>& place, const screen::Text& where, int room,
                std::string_view text);
  template <typename Line, typename Print>
  void printKept(Console& con, Place<Line>& place, const screen::Text& where, Print print);

  std::int64_t positionFrom_ = 0;
  std::int64_t positionTo_ = 0;  // empty: nothing measured yet
  std::size_t positionLength_ = 0;
  Place<BitLine> bit_;
  Place<Text> phrase_;
  Phrase phraseKept_ = Phrase::None;  // the phrase the newest kept one holds
  Place<ByteLine> byte_;
  Place<Text> verdict_;
  Place<RecordsLine> records_;
};

}  // namespace ddv
