#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/program_end.h"
#include "platform/script/headless_display.h"
#include "run/state.h"
#include "screen/converter_host.h"

namespace ddv::test {

// A fresh folder that is the current folder for the object's lifetime.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path home_;
  std::filesystem::path path_;
};

// An empty folder of its own for one test (under the test framework's temporary folder);
// unlike TempFolder it does not become the current folder.
std::filesystem::path freshFolder(const std::string& name);

// A canonical 44-byte WAV header (8-bit unsigned mono, 44,100 Hz) and the samples; the
// header's data size is the sample count unless `declaredSize` says otherwise.
std::vector<std::uint8_t> wavBytes(const std::vector<std::uint8_t>& samples,
                                   std::optional<std::uint32_t> declaredSize = std::nullopt);

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// Writes the four template files into the current folder from the shipped ones.
void copyShippedTemplates();

// The program's services with scripted answers, the converter's host on them, and a
// conversion state.
struct Headless {
  explicit Headless(std::vector<std::string> answers = {});
  HeadlessDisplay display;
  ConverterHost host;
  Platform& io = host.io;
  std::unique_ptr<State> state = std::make_unique<State>();
  std::string row(int r) const { return io.console.rowText(r); }
};

// Runs a whole conversion with scripted answers and returns how it ended.
ProgramEnd runToEnd(Headless& run, ConversionObserver* observer = nullptr);

}  // namespace ddv::test
