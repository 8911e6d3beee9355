#pragma once
// A whole conversion of the converter's without a person, for the tests of its dialogue:
// the templates from a given folder, the answers from a list or by question, the recording
// from a file or a byte source; back come the exit status, the FIAD file as saved and the
// final state. (A tool reads a recording with no dialogue at all: reading/reading.h.)
//
//   HeadlessConversion run;
//   run.templateFolder = "/usr/share/deduvidiro";
//   run.byQuestion = {{Question::RecordingName, "/tmp/take1.wav"}, {Question::Waveform, "n"},
//                     {Question::RecordCount, "255"}, {Question::TwoBadCopies, "Y"},
//                     {Question::SaveName, ""}};   // "": read everything, save nothing
//   run.observer = &evidence;
//   const HeadlessResult result = convertHeadless(run);
//
// Each call has its own State and Platform, so calls may run in parallel threads when
// their names are absolute (the current folder is the process's).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/program_end.h"
#include "run/record_events.h"
#include "run/state.h"
#include "screen/questions.h"

namespace ddv {

struct HeadlessConversion {
  // The four template files are taken from this folder only; empty: from the current
  // folder as the program takes them.
  std::filesystem::path templateFolder;
  // The answer to every question of a kind; a question not named here, or asked again
  // because its answer was refused, takes the next answer of `answers`, and when those
  // are used up it meets the end of the input.
  std::map<Question, std::string> byQuestion;
  std::vector<std::string> answers;
  ConversionObserver* observer = nullptr;  // told the record events and answers, if given
  ByteSource* recording = nullptr;         // the recording's bytes, instead of the named file
  bool wholeSide = false;                  // read every tape file (State::wholeSide)
};

struct HeadlessResult {
  ProgramEnd end;                  // the exit status and the line for standard error
  std::vector<std::uint8_t> fiad;  // the FIAD file as written; empty when none was
  std::unique_ptr<State> state;    // the state as the run left it
  int questionsAsked = 0;

  // Record `number` (from 1) as the run left it in the file data: the bytes it saved, or
  // would have saved; zeros for a record it never reached.
  RecordBytes record(int number) const;
  // How many of `truth` (record 1 first) the run took with exactly their bytes.
  int recordsRecovered(std::span<const RecordBytes> truth) const;
};

HeadlessResult convertHeadless(const HeadlessConversion& run);

}  // namespace ddv
