// The loopback: a recording read by the program's engine as the converter reads it, and
// checked against the tape file it carries.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "fiad/fiad_writer.h"
#include "platform/output_file.h"
#include "reading/reading.h"
#include "templates/templates.h"

namespace ddv::templates {
namespace {

std::atomic<unsigned> loopbackCounter{0};

// The name the tape file is saved under (the name field of its FIAD file).
constexpr const char* kSavedName = "out.fiad";

}  // namespace

std::vector<std::uint8_t> expectedFiad(const synth::TapeData& tape, const std::string& name) {
  return synth::fiadFile(tape, name);
}

Conversion convert(const std::vector<std::uint8_t>& wav,
                   const std::filesystem::path& templateFolder, const synth::TapeData& truth) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("ddv-loopback-" + std::to_string(::getpid()) + "-" + std::to_string(loopbackCounter++));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string recording = (folder / "tape.wav").string();
  writeOutputFile(recording, wav);

  Conversion result;
  result.recordsExpected = static_cast<int>(truth.records.size());
  // The tape file read as the converter reads it, with the rules of a patient user who
  // knows it: the true record count if the two copies disagree, going on after two bad
  // copies; the file and the end line as its save step would give them.
  ReadingRequest reading;
  reading.templateFolder = std::filesystem::absolute(templateFolder);
  reading.recording = recording;
  reading.wholeSide = false;
  reading.rules.count = result.recordsExpected;
  reading.rules.keepBothBad = true;
  const ReadingResult done = readRecording(reading);
  result.countQuestions = done.countsRuled;
  result.twoBadQuestions = done.keptBothBad;
  result.saved = done.fileRead();
  const ProgramEnd end =
      result.saved ? saveEnd(*done.state, kSavedName, recordsToSave(*done.state)) : done.end;
  result.status = end.status;
  result.message = end.message;
  if (result.saved) result.fiad = fiadFileOf(*done.state, kSavedName);
  result.recordsRecovered = done.recordsRecovered(truth.records);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace ddv::templates
