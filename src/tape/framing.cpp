#include "tape/framing.h"

namespace ddv {

namespace framing {

bool takeRecordCount(State& s) {
  s.RECS = s.FIAD[3];
  s.CURRREC = 1;
  s.F3 = 0;
  if (s.wholeSide) {
    // Looking on after a save: the count found is the next file's, and the look ends.
    s.RECS = s.lookingOn ? 0 : kSideRecords;
    return false;
  }
  return s.FIAD[2] != s.RECS;
}

const CopyRead& checkedCopy(State& s, CopyVerdict verdict, std::uint8_t checkComputed) {
  const std::optional<std::size_t> first = dataIndex(s, 1);
  std::span<const std::uint8_t> bytes;
  if (first && *first + tape::kRecordBytes <= s.FILEDAT.size())
    bytes = {&s.FILEDAT[*first], tape::kRecordBytes};
  return s.events.copyChecked(static_cast<int>(s.CURRREC), s.RECOK == 0 ? 1 : 2, bytes,
                              static_cast<std::uint8_t>(s.CURRBYT), checkComputed, verdict, s.I,
                              s.BITLEN);
}

void firstCopyFailed(State& s) {
  huntNextCopy(s);
  s.RECOK = -1;
  s.STAT2 = "! Error in Rec #" + numberText(s.CURRREC) + "      ";
}

}  // namespace framing

void markOnSide(State& s) {
  if (s.zerosBeforeMark >= tape::kLeaderBits) {  // a leader: a tape file's count follows
    s.FIADBYT = 1;
    s.CURRREC = 0;
    s.RECS = 0;
  } else if (s.FIADBYT == 1) {  // no count before it: the recording began inside a file
    s.FIADBYT = 4;
    s.CURRREC = 1;
    s.RECS = framing::kSideRecords;
  } else {
    return;
  }
  s.RECOK = 0;
  s.RECPLAC = 0;
}

void CHKREC(State& s) {
  s.STAT2 = "Record #" + numberText(s.CURRREC) + " Checksum O.K.  ";
  s.CURRREC += 1;
  framing::huntNextCopy(s);
  if (s.RECOK == -1) {
    s.RECOK = 0;  // the next copy on tape is the next record's first
  } else if (s.RECOK == 0) {
    s.RECOK = 1;  // the next copy is this record's second: pass it over
  }
}

}  // namespace ddv
