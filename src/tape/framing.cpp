// The tape file, as the record framer sees it (bytes are sent most significant bit
// first; the bit decisions skip the 0 bits of leaders and gaps while they hunt for a
// data mark, eight 1 bits in a row):
//
//   leader (0 bits) | data mark 0xFF | record count | record count again
//   then for every record, twice:  gap (0 bits) | data mark 0xFF | 64 data bytes | check byte
//
// The check byte is the sum of the 64 data bytes modulo 256. After its data mark a copy
// is exactly 65 bytes of eight bits, whatever their values. The first copy that checks
// good is taken; when the first fails, the second is read in its place; when both fail,
// the user decides whether to keep the second copy's bytes and go on.
//
// A side holds tape files one after another, each with its leader. Read as a side, the
// framer goes on after the last record: hunting in the gap may frame copies from hiss,
// which fail their check, until the next leader opens the next file.
#include "tape/framing.h"

#include <cmath>
#include <optional>

#include "formats/tape_format.h"
#include "platform/number_form.h"
#include "platform/program_end.h"
#include "run/record_events.h"
#include "run/screen_map.h"

namespace ddv {
namespace {

constexpr float kCheckBytePlace = tape::kCheckBytePlace;

// Asks with the bare prompt until the answer is a whole record count of 0 to 255.
float askRecordCount(State& s, Platform& io) {
  for (;;) {
    const std::string answer = askQuestion(s, io, Question::RecordCount, "");
    if (io.inputEnded())
      endProgram(kExitNothing, "input ended at the record count question; nothing saved");
    bool complete = false;
    const double count = parseNumber(answer, &complete);
    if (complete && count >= 0 && count <= tape::kMaxRecords && count == std::floor(count)) {
      return static_cast<float>(count);
    }
  }
}

// Read as a side, a tape file's records never end the scan: the next file may follow.
constexpr float kSideRecords = 1e6f;

void readRecordCount(State& s, Platform& io) {
  s.RECS = s.FIAD[3];
  s.CURRREC = 1;
  s.F3 = 0;
  s.events.countRead(s.FIAD[2], s.FIAD[3], s.I);
  if (s.wholeSide) {
    // Looking on after a save: the count found is the next file's, and the look ends.
    s.RECS = s.lookingOn ? 0 : kSideRecords;
    return;
  }
  if (s.FIAD[2] == s.RECS) return;
  Console& con = io.console;
  screen::place(con, screen::kStatusLine);
  con.print("record # error");
  con.printNumber(s.RECS);
  con.print(",");
  con.printNumber(s.FIAD[2]);
  s.RECS = askRecordCount(s, io);
}

// Where byte `place` of the current record lies in FILEDAT (record 1's first byte at 1):
// none before the first record (bytes framed before a count was read) and none past the
// buffer's end.
std::optional<std::size_t> dataIndex(const State& s, float place) {
  const float at = static_cast<float>(tape::kRecordBytes) * (s.CURRREC - 1) + place;
  if (!(at >= 1) || at >= static_cast<float>(s.FILEDAT.size())) return std::nullopt;
  return static_cast<std::size_t>(at);
}

// Tells the events of the copy just checked: its bytes are where the framer stored them,
// `checkComputed` the check byte worked out from them.
void reportChecked(State& s, CopyVerdict verdict, std::uint8_t checkComputed) {
  const std::optional<std::size_t> first = dataIndex(s, 1);
  std::span<const std::uint8_t> bytes;
  if (first && *first + tape::kRecordBytes <= s.FILEDAT.size())
    bytes = {&s.FILEDAT[*first], tape::kRecordBytes};
  s.events.copyChecked(static_cast<int>(s.CURRREC), s.RECOK == 0 ? 1 : 2, bytes,
                       static_cast<std::uint8_t>(s.CURRBYT), checkComputed, verdict, s.I);
}

// The sum's remainder modulo the check modulus, as fmod gives it. The sum of a copy's bytes
// is a whole number far below 2^24, where the integer remainder is the same and costs a
// fraction of the library's call, made at every byte.
float checkOf(float sum) {
  if (sum >= 0 && sum < 16'777'216.0f && sum == std::floor(sum)) {
    return static_cast<float>(static_cast<std::int32_t>(sum) % tape::kCheckModulus);
  }
  return std::fmod(sum, static_cast<float>(tape::kCheckModulus));
}

void huntNextCopy(State& s) {
  s.RECPLAC = 0;
  s.F3 = 0;
}

}  // namespace

void MAKEFILE(State& s, Platform& io) {
  if (s.FIADBYT == 3) {
    readRecordCount(s, io);
    return;
  }
  Console& con = io.console;
  s.lines.showRecords(con, s.RECS, s.CURRREC);
  const auto slot = static_cast<std::size_t>(s.FIADBYT);
  s.CURRBYT = slot < s.FIAD.size() ? s.FIAD[slot] : 0;

  if (s.RECPLAC == 0) {  // the copy's data mark
    s.RECPLAC = 1;
    s.CHECKSUM = 0;
    s.events.markFramed();
    return;
  }
  if (s.RECOK == 1) {  // the second copy of a record already taken: passed over
    s.events.passedOverByte(static_cast<int>(s.RECPLAC), static_cast<std::uint8_t>(s.CURRBYT),
                            static_cast<int>(s.CURRREC) - 1, s.I);
    if (s.RECPLAC < kCheckBytePlace) {
      s.RECPLAC += 1;
    } else if (s.RECPLAC == kCheckBytePlace) {
      s.RECOK = 0;
      huntNextCopy(s);
    }
    return;
  }
  s.K = checkOf(s.CHECKSUM);  // K: the check byte the copy's bytes give
  const auto checkComputed = static_cast<std::uint8_t>(s.K);
  if (s.RECPLAC == kCheckBytePlace && s.K == s.CURRBYT) {
    reportChecked(s, CopyVerdict::Taken, checkComputed);
    CHKREC(s, io);
    return;
  }
  if (s.RECPLAC == kCheckBytePlace && s.RECOK == 0) {
    reportChecked(s, CopyVerdict::Failed, checkComputed);
    huntNextCopy(s);
    s.RECOK = -1;
    s.STAT2 = "! Error in Rec #" + numberText(s.CURRREC) + "      ";
    return;
  }
  if (s.RECPLAC == kCheckBytePlace && s.RECOK == -1) {
    reportChecked(s, CopyVerdict::Failed, checkComputed);
    TWOBADRECS(s, io);
    return;
  }
  if (const std::optional<std::size_t> place = dataIndex(s, s.RECPLAC))
    s.FILEDAT[*place] = static_cast<std::uint8_t>(s.CURRBYT);
  s.CHECKSUM += s.CURRBYT;
  s.RECPLAC += 1;
}

void markOnSide(State& s) {
  if (s.zerosBeforeMark >= tape::kLeaderBits) {  // a leader: a tape file's count follows
    s.FIADBYT = 1;
    s.CURRREC = 0;
    s.RECS = 0;
  } else if (s.FIADBYT == 1) {  // no count before it: the recording began inside a file
    s.FIADBYT = 4;
    s.CURRREC = 1;
    s.RECS = kSideRecords;
  } else {
    return;
  }
  s.RECOK = 0;
  s.RECPLAC = 0;
}

void CHKREC(State& s, Platform&) {
  s.STAT2 = "Record #" + numberText(s.CURRREC) + " Checksum O.K.  ";
  s.CURRREC += 1;
  huntNextCopy(s);
  if (s.RECOK == -1) {
    s.RECOK = 0;  // the next copy on tape is the next record's first
  } else if (s.RECOK == 0) {
    s.RECOK = 1;  // the next copy is this record's second: pass it over
  }
}

void TWOBADRECS(State& s, Platform& io) {
  Console& con = io.console;
  screen::place(con, screen::kTwoBadQuestion);
  s.A = askQuestion(s, io, Question::TwoBadCopies, "Two Consecutive Bad Recs. Continue (Y/N)");
  if (s.A != "y" && s.A != "Y") {
    io.input.close();
    if (io.inputEnded())
      endProgram(kExitNothing, "input ended at the bad record question; nothing saved");
    endProgram(kExitDone);
  }
  screen::place(con, screen::kTwoBadQuestion);
  con.print(std::string(47, ' '));
  con.endLine();
  s.STAT2 = "Record #" + numberText(s.CURRREC) + " BAD! Continuing";
  s.RECOK = 0;
  s.CURRREC += 1;
  huntNextCopy(s);
}

}  // namespace ddv
