#pragma once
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
// the host decides whether to keep the second copy's bytes and go on.
//
// A side holds tape files one after another, each with its leader. Read as a side, the
// framer goes on after the last record: hunting in the gap may frame copies from hiss,
// which fail their check, until the next leader opens the next file.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/tape_format.h"
#include "platform/number_form.h"
#include "platform/program_end.h"
#include "run/engine_host.h"
#include "run/record_events.h"
#include "run/state.h"

namespace ddv {

// Frames the byte just logged in FIAD slot FIADBYT: the record count, then record
// copies of a data mark, 64 data bytes and a check byte, each record twice.
template <EngineHost Host>
void MAKEFILE(State& s, Host& host);

// The current copy of record CURRREC passed its check: accept it.
void CHKREC(State& s);

// A data mark was found while reading a whole side (State::wholeSide), before it is
// framed: after a leader it opens a new tape file (its count follows); with no tape file
// begun and no leader it opens a fragment, copies of records whose count is not on the
// recording; otherwise it is the next copy's.
void markOnSide(State& s);

// Both copies of record CURRREC failed: the host says whether to go on with the second
// copy's bytes; if not, the run ends.
template <EngineHost Host>
void TWOBADRECS(State& s, Host& host);

namespace framing {

// Read as a side, a tape file's records never end the scan: the next file may follow.
inline constexpr float kSideRecords = 1e6f;

// The record count just framed (FIAD slots 2 and 3): RECS, the first record, the hunt for
// its copy. Returns whether the two copies differ, so that the count is to be asked for.
bool takeRecordCount(State& s);

// The copy just checked, as the record events tell it: its bytes are where the framer
// stored them, `checkComputed` the check byte worked out from them.
const CopyRead& checkedCopy(State& s, CopyVerdict verdict, std::uint8_t checkComputed);

// The sum's remainder modulo the check modulus, as fmod gives it. The sum of a copy's bytes
// is a whole number far below 2^24, where the integer remainder is the same and costs a
// fraction of the library's call, made at every byte.
inline float checkOf(float sum) {
  if (sum >= 0 && sum < 16'777'216.0f && sum == std::floor(sum)) {
    return static_cast<float>(static_cast<std::int32_t>(sum) % tape::kCheckModulus);
  }
  return std::fmod(sum, static_cast<float>(tape::kCheckModulus));
}

// Where byte `place` of the current record lies in FILEDAT (record 1's first byte at 1):
// none before the first record (bytes framed before a count was read) and none past the
// buffer's end.
inline std::optional<std::size_t> dataIndex(const State& s, float place) {
  const float at = static_cast<float>(tape::kRecordBytes) * (s.CURRREC - 1) + place;
  if (!(at >= 1) || at >= static_cast<float>(s.FILEDAT.size())) return std::nullopt;
  return static_cast<std::size_t>(at);
}

inline void huntNextCopy(State& s) {
  s.RECPLAC = 0;
  s.F3 = 0;
}

// A first copy failed its check: the second is read in its place.
void firstCopyFailed(State& s);

}  // namespace framing

template <EngineHost Host>
void MAKEFILE(State& s, Host& host) {
  using namespace framing;
  constexpr float kCheckBytePlace = tape::kCheckBytePlace;
  if (s.FIADBYT == 3) {
    const bool differ = takeRecordCount(s);
    host.countRead(s.events.countRead(s.FIAD[2], s.FIAD[3], s.I));
    if (differ) s.RECS = host.recordCount(s);
    return;
  }
  host.byteFramed(s);
  const auto slot = static_cast<std::size_t>(s.FIADBYT);
  s.CURRBYT = slot < s.FIAD.size() ? s.FIAD[slot] : 0;

  if (s.RECPLAC == 0) {  // the copy's data mark
    s.RECPLAC = 1;
    s.CHECKSUM = 0;
    s.events.markFramed();
    return;
  }
  if (s.RECOK == 1) {  // the second copy of a record already taken: passed over
    if (host.listening()) {
      if (const CopyRead* copy = s.events.passedOverByte(static_cast<int>(s.RECPLAC),
                                                         static_cast<std::uint8_t>(s.CURRBYT),
                                                         static_cast<int>(s.CURRREC) - 1, s.I)) {
        host.copyRead(*copy);
      }
    }
    if (s.RECPLAC < kCheckBytePlace) {
      s.RECPLAC += 1;
    } else if (s.RECPLAC == kCheckBytePlace) {
      s.events.passedOverEnded(s.I);
      s.RECOK = 0;
      huntNextCopy(s);
    }
    return;
  }
  s.K = checkOf(s.CHECKSUM);  // K: the check byte the copy's bytes give
  const auto checkComputed = static_cast<std::uint8_t>(s.K);
  if (s.RECPLAC == kCheckBytePlace && s.K == s.CURRBYT) {
    host.copyRead(checkedCopy(s, CopyVerdict::Taken, checkComputed));
    CHKREC(s);
    return;
  }
  if (s.RECPLAC == kCheckBytePlace && s.RECOK == 0) {
    host.copyRead(checkedCopy(s, CopyVerdict::Failed, checkComputed));
    firstCopyFailed(s);
    return;
  }
  if (s.RECPLAC == kCheckBytePlace && s.RECOK == -1) {
    host.copyRead(checkedCopy(s, CopyVerdict::Failed, checkComputed));
    TWOBADRECS(s, host);
    return;
  }
  if (const std::optional<std::size_t> place = dataIndex(s, s.RECPLAC))
    s.FILEDAT[*place] = static_cast<std::uint8_t>(s.CURRBYT);
  s.CHECKSUM += s.CURRBYT;
  s.RECPLAC += 1;
}

template <EngineHost Host>
void TWOBADRECS(State& s, Host& host) {
  if (!host.keepBothBad(s)) endProgram(kExitDone);
  s.STAT2 = "Record #" + numberText(s.CURRREC) + " BAD! Continuing";
  s.RECOK = 0;
  s.CURRREC += 1;
  framing::huntNextCopy(s);
}

}  // namespace ddv
