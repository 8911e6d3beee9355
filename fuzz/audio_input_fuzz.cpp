// libFuzzer target: the audio input path, from a take's bytes to a reading. Every input is
// a take file (any container libsndfile reads: WAV of any sample format, FLAC, Ogg, AIFF,
// ..., or a pulse image, CSW, told by its signature), inspected as rescue inspects it and
// read as rescue reads it: through libsndfile or the pulse image's reader and prep into the
// converter's core, headless, with the shipped templates. A take whose
// header claims more than a fuzzing run can walk in milliseconds (above 192 kHz, or more
// than a million samples) is left out: the refusal of rates no tape has and the reading
// of only the frames a file holds are tested end to end, and the limit keeps every input
// fast. A reading may see nothing and a take may be refused; anything else that escapes
// (an exception, a sanitizer report, a leak, a file left behind) is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "rescue/readings.h"
#include "rescue/rescue_error.h"
#include "rescue/take.h"
#include "run_folder.h"

namespace {

using namespace ddv::rescue;

constexpr double kHighestRate = 192000;
constexpr double kMostSamples = 1 << 20;

std::filesystem::path runFolder;

[[noreturn]] void finding(const char* what, const std::string& name) {
  std::fprintf(stderr, "audio_input_fuzz: %s: %s\n", what, name.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runFolder = ddv::fuzz::makeRunFolder("deduvidiro-audio-fuzz", finding);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (runFolder / "take").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) finding("cannot write the take", path);
  const bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (!written) finding("cannot write the take", path);

  TakeInfo take;
  try {
    take = inspectTake(path);
  } catch (const RescueError&) {
    std::filesystem::remove(path);
    return 0;
  }
  if (take.sampleRate > kHighestRate ||
      static_cast<double>(take.frames) * take.channels > kMostSamples) {
    std::filesystem::remove(path);
    return 0;
  }
  for (const ReadingPlan& plan : firstReadings(take)) {
    try {
      const Reading reading = runReading(take, 0, plan, DDV_TEMPLATE_FOLDER);
      for (const CopySeen& copy : reading.copies) {
        if (!(copy.where.startSeconds <= copy.where.endSeconds))
          finding("a copy that ends first", plan.name);
      }
    } catch (const RescueError&) {
      // The converter's error stop (the take could not be read): a refusal, not a finding.
    }
  }
  std::filesystem::remove(path);
  for (const auto& entry : std::filesystem::directory_iterator(runFolder)) {
    finding("a file left behind", entry.path().string());
  }
  return 0;
}
