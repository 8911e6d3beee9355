#include "fiad/fiad_writer.h"

#include <gtest/gtest.h>

namespace ddv {
namespace {

TEST(FiadHeader, SectorCountAndLastSectorBytes) {
  struct HeaderCase {
    float records;
    int sectors;
    int lastSector;
  };
  const HeaderCase cases[] = {{0, 0, 0}, {1, 1, 64}, {2, 1, 128},   {3, 1, 192},
                              {4, 1, 0}, {5, 2, 64}, {255, 64, 192}};
  for (const HeaderCase& c : cases) {
    State s;
    EXPECT_EQ(buildFiadHeader(s, "GAME", c.records), c.sectors) << c.records;
    EXPECT_EQ(s.WAV[16], c.sectors);
    EXPECT_EQ(s.WAV[17], c.lastSector);
    EXPECT_EQ(s.WAV[13], 1);
    for (std::size_t slot : {11u, 12u, 14u, 15u, 18u, 100u, 128u})
      EXPECT_EQ(s.WAV[slot], 0) << slot;
  }
}

TEST(FiadHeader, NameFieldIsTenCharactersBlankPadded) {
  const std::pair<const char*, const char*> cases[] = {
      {"GAME", "GAME      "}, {"ABCDEFGHIJ", "ABCDEFGHIJ"}, {"ABCDEFGHIJKL", "ABCDEFGHIJ"}};
  for (const auto& [name, field] : cases) {
    State s;
    s.WAV.fill(0xEE);
    buildFiadHeader(s, name, 1);
    EXPECT_EQ(std::string(s.WAV.begin() + 1, s.WAV.begin() + 11), field);
    EXPECT_EQ(s.WAV[11], 0);
    EXPECT_EQ(s.WAV[13], 1);
    EXPECT_EQ(s.WAV[17], 64);
  }
}

// The account is built on the record events: a failed first copy, and a record failed in
// both copies that the run went on from.
TEST(DamageReport, NamesEveryRecordNotReadFromItsFirstCopy) {
  State s;
  s.FILE = "GAME";
  s.RECS = 6;
  const auto checked = [&](int record, int copy, CopyVerdict verdict) {
    const std::uint8_t bytes[64] = {};
    s.events.copyChecked(record, copy, bytes, 1, 0, verdict, 0, 32);
  };
  EXPECT_EQ(damageReport(s), "");
  s.CURRREC = 7;  // every record dealt with
  checked(2, 1, CopyVerdict::Failed);
  checked(2, 2, CopyVerdict::Taken);
  EXPECT_EQ(damageReport(s), "GAME saved; read from the second copy: record 2");
  checked(5, 1, CopyVerdict::Failed);
  checked(5, 2, CopyVerdict::Taken);
  checked(6, 1, CopyVerdict::Failed);
  checked(6, 2, CopyVerdict::Failed);
  EXPECT_EQ(damageReport(s),
            "GAME saved; read from the second copy: records 2, 5; both copies failed, saved as "
            "read: record 6");
  s.RECS = 5;  // records past the count are not part of the file
  EXPECT_EQ(damageReport(s), "GAME saved; read from the second copy: records 2, 5");
}

}  // namespace
}  // namespace ddv
