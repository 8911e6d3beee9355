/*
 * Writes 300000 bytes to a scratch file in two appends, reads a piece back from the middle and
 * checks that the folder it lives in still lists nothing while the file is open. TMPDIR steers
 * where the file goes, so it is set before each ScratchFile is made: first to a folder named after
 * this process, then to one that does not exist, where the file must report itself unusable and
 * refuse data.
 */
#include "platform/scratch_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace ddv {
namespace {

TEST(ScratchFile, GivesBackWhatWasAppendedFromAnyPlaceAndLeavesNoName) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ddv-scratch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("TMPDIR", folder.c_str(), 1);
  {
    ScratchFile file;
    ASSERT_TRUE(file.usable());
    std::vector<std::uint8_t> bytes(300000);
    // The values wrap at 256, so the piece read at 123456 starts with 64.
    std::iota(bytes.begin(), bytes.end(), 0);
    ASSERT_TRUE(file.append(bytes.data(), 100000));
    ASSERT_TRUE(file.append(bytes.data() + 100000, 200000));
    EXPECT_EQ(file.size(), 300000u);
    std::vector<std::uint8_t> back(1000);
    ASSERT_TRUE(file.readAt(123456, back.data(), back.size()));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 123456));
    EXPECT_FALSE(file.readAt(299500, back.data(), back.size()));  // past the end
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  ::setenv("TMPDIR", (folder / "missing").c_str(), 1);
  ScratchFile none;
  EXPECT_FALSE(none.usable());
  const std::uint8_t byte = 1;
  EXPECT_FALSE(none.append(&byte, 1));
  ::unsetenv("TMPDIR");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ddv
