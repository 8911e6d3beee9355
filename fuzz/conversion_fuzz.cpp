// libFuzzer target: one whole headless conversion per input, from the four template files
// and the recording on disk to the saved FIAD file, with scripted answers.
//
// An input is read as
//
//   bytes 0..9   five 16-bit little-endian lengths: the template files bit0pos1.wav,
//                bit0neg1.wav, bit1pos1.wav, bit1neg1.wav, then the recording
//   then         the bytes of those five files in that order (a length larger than what
//                remains takes what remains)
//   the rest     the answers, one per line ("\n" ends a line)
//
// so one input holds at most 64 KiB of recording. The recording is written under the name
// that the first answer gives it (the program's own name rule), so the dialogue is real;
// every "/" in an answer becomes "_", so that no name leaves the run's folder. A header that
// claims more data than the recording holds would have the scan read up to four billion
// zero bytes past its end: its data-size field is lowered to the bytes present plus 4 KiB,
// which keeps the reads past the end in every run and the run within milliseconds.
//
// The conversion runs in a folder of its own under /dev/shm (or /tmp), emptied after every
// input. After the run the folder must hold only the files written here and at most the one file
// the program saved: a temporary file left behind is a finding like a crash.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/conversion_runner.h"
#include "driver/driver.h"
#include "formats/recording_format.h"
#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/script/headless_display.h"
#include "run_folder.h"
#include "wav/templates.h"

namespace {

constexpr std::size_t kSizeOffset = 40;
constexpr auto kHeaderSize = static_cast<std::size_t>(ddv::kHeaderBytes);
constexpr std::uint32_t kPastTheEnd = 4096;

std::filesystem::path runFolder;    // where every conversion runs: its current folder
std::filesystem::path startFolder;  // libFuzzer's own: corpus and artifacts are relative to it

struct Input {
  std::vector<std::uint8_t> templates[4];
  std::vector<std::uint8_t> recording;
  std::vector<std::string> answers;
};

Input split(const std::uint8_t* data, std::size_t size) {
  Input in;
  std::size_t lengths[5] = {};
  std::size_t at = 0;
  for (std::size_t& length : lengths) {
    if (at + 2 <= size) length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
    at = std::min(at + 2, size);
  }
  auto take = [&](std::vector<std::uint8_t>& into, std::size_t length) {
    length = std::min(length, size - at);
    into.assign(data + at, data + at + length);
    at += length;
  };
  for (int t = 0; t < 4; ++t) take(in.templates[t], lengths[t]);
  take(in.recording, lengths[4]);
  std::string line;
  for (; at < size; ++at) {
    const char ch = static_cast<char>(data[at]);
    if (ch == '\n') {
      in.answers.push_back(line);
      line.clear();
    } else {
      line += ch == '/' ? '_' : ch;
    }
  }
  if (!line.empty()) in.answers.push_back(line);
  return in;
}

// Lowers the header's data size, as far as the file holds its bytes, to the bytes present
// plus kPastTheEnd. Missing header bytes read as 0, so a short file's size is smaller still.
void boundDataSize(std::vector<std::uint8_t>& wav) {
  std::uint64_t declared = 0;
  for (std::size_t i = kSizeOffset; i < kHeaderSize && i < wav.size(); ++i) {
    declared |= static_cast<std::uint64_t>(wav[i]) << (8 * (i - kSizeOffset));
  }
  const std::uint64_t present = wav.size() > kHeaderSize ? wav.size() - kHeaderSize : 0;
  const std::uint64_t limit = present + kPastTheEnd;
  if (declared <= limit) return;
  for (std::size_t i = kSizeOffset; i < kHeaderSize && i < wav.size(); ++i) {
    wav[i] = static_cast<std::uint8_t>(limit >> (8 * (i - kSizeOffset)));
  }
}

bool writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = bytes.empty() ||
                  ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

std::set<std::string> folderEntries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(runFolder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void emptyFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(runFolder)) {
    std::filesystem::remove_all(entry.path());
  }
}

[[noreturn]] void finding(const char* what, const std::string& name) {
  std::fprintf(stderr, "conversion_fuzz: %s: %s\n", what, name.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runFolder = ddv::fuzz::makeRunFolder("deduvidiro-fuzz", finding);
  startFolder = std::filesystem::current_path();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in = split(data, size);
  std::filesystem::current_path(runFolder);
  std::set<std::string> written;
  for (std::size_t t = 0; t < ddv::kTemplateBaseNames.size(); ++t) {
    const std::string name = ddv::templateFileName(ddv::kTemplateBaseNames[t]);
    if (writeFile(name, in.templates[t])) written.insert(name);
  }
  if (!in.answers.empty()) {
    const std::string text = ddv::textAnswer(in.answers.front().substr(0, ddv::kMaxAnswer));
    if (!text.empty()) {
      // The program opens the name as a C string: so is it written here.
      const std::string name = ddv::recordingName(text).c_str();
      boundDataSize(in.recording);
      if (writeFile(name, in.recording)) written.insert(name);
    }
  }

  ddv::HeadlessDisplay display(in.answers);
  auto state = std::make_unique<ddv::State>();
  ddv::ConverterHost host(display);
  const ddv::ProgramEnd end = ddv::runConversion(*state, host);
  if (end.unforeseen) finding("an unforeseen end", end.message);

  // Nothing but the files written here and the one saved file (status 0, or 3 for a file
  // saved incomplete) may remain.
  int saved = 0;
  for (const std::string& name : folderEntries()) {
    if (written.count(name) != 0) continue;
    const bool savedStatus = end.status == ddv::kExitDone || end.status == ddv::kExitIncomplete;
    if (!savedStatus || name != state->FILE.c_str() || ++saved > 1) {
      finding("a file left behind",
              name + " (status " + std::to_string(end.status) + ", saved as " + state->FILE + ")");
    }
    // A FIAD file is its 128-byte header and whole 256-byte sectors.
    if (std::filesystem::file_size(runFolder / name) % 256 != 128) finding("a partial file", name);
  }
  emptyFolder();
  std::filesystem::current_path(startFolder);
  return 0;
}
