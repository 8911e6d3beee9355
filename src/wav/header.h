#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "run/state.h"

namespace ddv {

// The byte reader: byte number `byteNumber` (counted from 1) of the open file, read at
// offset byteNumber - BASVER; 0 at or past the end. The byte also lands in VARSTRINGS.
inline std::uint8_t readByte(State& s, Platform& io, std::int64_t byteNumber) {
  const std::int64_t offset = byteNumber - static_cast<std::int64_t>(s.BASVER);
  const std::uint8_t value = offset < 0 ? 0 : io.input.byteAt(static_cast<std::uint64_t>(offset));
  if (s.VARSTRINGS.size() != 1) s.VARSTRINGS.assign(1, ' ');
  s.VARSTRINGS[0] = static_cast<char>(value);
  return value;
}

// Reads the 44-byte header of the open file: the data size into RECS (and, exactly,
// DATASIZE) and HEXSIZE, and prints the size line at the cursor.
void GETFILEHEAD(State& s, Platform& io);

// Its two halves: the header read (and the data size taken from it), and the size line.
void readFileHead(State& s, Platform& io);
void printSizeLine(State& s, Platform& io);

// An interrupted or streaming recorder leaves the data size as 0 or 0xFFFFFFFF: then the
// samples the file holds are the data size (RECS, DATASIZE and HEXSIZE as if the header
// had said so). Returns whether it did; a file of unknown length keeps its header's size.
bool useSamplesHeld(State& s, const InputFile& input);

}  // namespace ddv
