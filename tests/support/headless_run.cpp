/*
 * Gives tests a disposable working folder, recordings built in memory, and whole conversions run
 * without a person. The current folder is shared state: the template copy and relative file names
 * resolve against it, so a TempFolder must exist before they are used.
 */
#include "support/headless_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "driver/conversion_runner.h"
#include "wav/templates.h"

namespace ddv::test {

// mkdtemp fills in the X's in place, so the pattern needs a writable string.
TempFolder::TempFolder() : home_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ddv-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
  std::filesystem::current_path(path_);
}

TempFolder::~TempFolder() {
  // Step out first, so the process isn't left standing in a deleted folder.
  std::filesystem::current_path(home_);
  std::error_code ignored;
  // A test may have taken away the owner's rights, which would block the removal; errors are
  // ignored because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path freshFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                       ("ddv_" + name + "_" + std::to_string(::getpid()));
  // Process numbers get reused, so an earlier run's leftovers may be here.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::vector<std::uint8_t> wavBytes(const std::vector<std::uint8_t>& samples,
                                   std::optional<std::uint32_t> declaredSize) {
  // A declared size changes only the header fields; the samples are written in full regardless.
  const auto size = declaredSize.value_or(static_cast<std::uint32_t>(samples.size()));
  auto le32 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
  // 36 counts the header bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the
  // data chunk's head.
  le32(out, 36 + size);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  le32(out, 16);
  out.insert(out.end(), {1, 0, 1, 0});  // PCM, mono
  le32(out, 44100);
  le32(out, 44100);
  out.insert(out.end(), {1, 0, 8, 0});  // block align 1, 8 bits
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  le32(out, size);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void copyShippedTemplates() {
  for (const std::string_view base : kTemplateBaseNames) {
    const std::string name = templateFileName(base);
    std::filesystem::copy_file(std::filesystem::path(DDV_SOURCE_DIR) / "data" / name, name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Members are built in declaration order, so display must be declared before host.
Headless::Headless(std::vector<std::string> answers) : display(std::move(answers)), host(display) {}

ProgramEnd runToEnd(Headless& run, ConversionObserver* observer) {
  // Replaces any earlier observer, and stays set after the return.
  run.host.observer = observer;
  return runConversion(*run.state, run.host);
}

}  // namespace ddv::test
