#pragma once

#include <cstdint>
#include <string>

#include "platform/input_file.h"
#include "platform/inputs.h"
#include "run/state.h"

namespace ddv {

// The byte reader: byte number `byteNumber` (counted from 1) of the open file, read at
// offset byteNumber - BASVER; 0 at or past the end. The byte also lands in VARSTRINGS.
inline std::uint8_t readByte(State& s, InputFile& input, std::int64_t byteNumber) {
  const std::int64_t offset = byteNumber - static_cast<std::int64_t>(s.BASVER);
  const std::uint8_t value = offset < 0 ? 0 : input.byteAt(static_cast<std::uint64_t>(offset));
  if (s.VARSTRINGS.size() != 1) s.VARSTRINGS.assign(1, ' ');
  s.VARSTRINGS[0] = static_cast<char>(value);
  return value;
}

// Reads the 44-byte header of the open file: the data size into RECS (and, exactly,
// DATASIZE), HEXSIZE and its digit pairs (A, HX2, HX1, HX0), which the converter's size
// line shows (screen/status_screen.h).
void readFileHead(State& s, InputFile& input);

// An interrupted or streaming recorder leaves the data size as 0 or 0xFFFFFFFF: then the
// samples the file holds are the data size (RECS, DATASIZE and HEXSIZE as if the header
// had said so). Returns whether it did; a file of unknown length keeps its header's size.
bool useSamplesHeld(State& s, const InputFile& input);

// Opens the recording under `name` (from in.recordingSource when one is set, else the
// file) and reads its header: the data size, and what the header says of the samples; a
// placeholder data size (0, 0xFFFFFFFF) becomes the samples the file holds.
void openRecording(State& s, Inputs& in, const std::string& name);

// A recording the decoder would misread (another sample format, stereo, a compressed file
// named .wav) ends the run before its scan, with the command that prepares it.
void refuseUnreadable(State& s, InputFile& input);

}  // namespace ddv
