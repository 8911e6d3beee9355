#include "fiad/fiad_format.h"

#include <gtest/gtest.h>

#include <string>

namespace ddv::fiad {
namespace {

// The whole file from a name and records: the header's counts, the records in order from
// byte 128, zeros to the last sector's end (a part record at the end counts as one).
TEST(FiadFile, HeaderThenRecordsThenZerosToTheSectorsEnd) {
  struct FileCase {
    std::size_t dataBytes;
    std::size_t size;
    int sectors;
    int lastSector;
  };
  const FileCase cases[] = {{0, 128, 0, 0},   {64, 384, 1, 64},  {100, 384, 1, 128},
                            {256, 384, 1, 0}, {320, 640, 2, 64}, {255 * 64, 16512, 64, 192}};
  for (const FileCase& c : cases) {
    std::vector<std::uint8_t> data(c.dataBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251 + 1);
    const std::vector<std::uint8_t> f = fileBytes("GAME", data);
    ASSERT_EQ(f.size(), c.size) << c.dataBytes;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 10), "GAME      ");
    EXPECT_EQ(f[kMarkAt], 1);
    EXPECT_EQ(f[kSectorCountAt], c.sectors) << c.dataBytes;
    EXPECT_EQ(f[kLastSectorBytesAt], c.lastSector) << c.dataBytes;
    for (std::size_t at : {10u, 11u, 13u, 14u, 17u, 127u}) EXPECT_EQ(f[at], 0) << at;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f.begin() + kHeaderSize)) << c.dataBytes;
    for (std::size_t at = kHeaderSize + data.size(); at < f.size(); ++at)
      ASSERT_EQ(f[at], 0) << c.dataBytes << " at " << at;
  }
}

TEST(FiadFile, ALongNameIsCutToTheField) {
  const Header h = header("ABCDEFGHIJKL", 1);
  EXPECT_EQ(std::string(h.begin(), h.begin() + kNameLength), "ABCDEFGHIJ");
  EXPECT_EQ(h[kNameLength], 0);
}

}  // namespace
}  // namespace ddv::fiad
