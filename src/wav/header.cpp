/*
 * Opens a recording and works out how many data bytes it holds, from the header or, where that
 * gives no usable size, from the input's length. openRecording runs the reading steps in order;
 * refuseUnreadable relies on the name and format it leaves in the state.
 */
#include "wav/header.h"

#include <algorithm>

#include "formats/recording_format.h"
#include "platform/number_form.h"
#include "platform/program_end.h"

namespace ddv {
namespace {

std::string twoHexDigits(std::uint8_t value) {
  std::string digits = hexText(value);
  // Keeps every byte two digits wide (10 gives "0A"), so that HEXSIZE has eight digits in fixed
  // places.
  if (digits.size() < 2) digits = "0" + digits;
  return digits;
}

// HEXSIZE and its digit pairs, RECS and DATASIZE for a data size.
void takeDataSize(State& s, std::uint32_t size) {
  s.A = twoHexDigits(static_cast<std::uint8_t>(size >> 24));
  s.HX2 = twoHexDigits(static_cast<std::uint8_t>(size >> 16));
  s.HX1 = twoHexDigits(static_cast<std::uint8_t>(size >> 8));
  s.HX0 = twoHexDigits(static_cast<std::uint8_t>(size));
  s.HEXSIZE = s.A + s.HX2 + s.HX1 + s.HX0;
  s.DATASIZE = hexValue(s.HEXSIZE);
  s.RECS = static_cast<float>(s.DATASIZE);
}

}  // namespace

void readFileHead(State& s, InputFile& input) {
  for (s.I = 1; s.I <= kHeaderBytes; ++s.I)
    s.WAV[static_cast<std::size_t>(s.I - 1)] = readByte(s, input, s.I);
  // The size lies lowest byte first: 00 10 02 00 in slots 40 to 43 gives 0x00021000, or 135,168.
  takeDataSize(s, static_cast<std::uint32_t>(s.WAV[43]) << 24 |
                      static_cast<std::uint32_t>(s.WAV[42]) << 16 |
                      static_cast<std::uint32_t>(s.WAV[41]) << 8 | s.WAV[40]);
}

// A size of 0 or 0xFFFFFFFF counts as not filled in; any other stands. Returns whether the size
// was replaced.
bool useSamplesHeld(State& s, const InputFile& input) {
  constexpr std::uint64_t kUnknown = 0xFFFFFFFF;
  if (s.DATASIZE != 0 && s.DATASIZE != kUnknown) return false;
  constexpr auto kHeader = static_cast<std::uint64_t>(kHeaderBytes);
  if (!input.lengthKnown() || input.size() <= kHeader) return false;
  // The cap of 0xFFFFFFFE keeps a longer input within 32 bits and apart from the unknown mark.
  takeDataSize(
      s, static_cast<std::uint32_t>(std::min<std::uint64_t>(input.size() - kHeader, kUnknown - 1)));
  return true;
}

void openRecording(State& s, Inputs& in, const std::string& name) {
  s.FILE = name;
  if (in.recordingSource != nullptr) {
    in.input.open(*in.recordingSource, name);
  } else {
    in.input.open(name);
  }
  readFileHead(s, in.input);
  s.recording = name;
  s.format = readRecordingFormat(in.input);
  if (s.format.riffWave) useSamplesHeld(s, in.input);
}

void refuseUnreadable(State& s, InputFile& input) {
  if (s.format.readable()) return;
  input.close();
  endProgram(kExitNothing, s.FILE + " is " + s.format.description() +
                               "; prepare it first: " + prepCommand(s.FILE));
}

}  // namespace ddv
