// The tape file and its layout on tape, byte by byte.
#include <gtest/gtest.h>

#include <numeric>

#include "synth/synth.h"

namespace ddv::synth {
namespace {

std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// The expected bytes of one record copy: gap, mark, data, check.
void expectCopy(const std::vector<std::uint8_t>& bytes, std::size_t at, int gap, const Record& r,
                std::uint8_t check) {
  for (int k = 0; k < gap; ++k) ASSERT_EQ(bytes[at + k], 0) << "gap byte " << k;
  // From here `at` is the mark: data bytes sit at offsets 1 to 64 and the check byte at 65.
  at += static_cast<std::size_t>(gap);
  ASSERT_EQ(bytes[at], 0xFF) << "data mark";
  for (int k = 0; k < kRecordBytes; ++k) ASSERT_EQ(bytes[at + 1 + k], r[k]) << "data byte " << k;
  ASSERT_EQ(bytes[at + 65], check) << "check byte";
}

TEST(TapeFile, AnyBytesMakeRecordsPaddedWithZeros) {
  struct Case {
    std::size_t size;
    std::size_t records;
  };
  // The sizes sit on both sides of a record boundary, and 16320 = 255 * 64 is the largest file
  // accepted.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{64, 1}, Case{65, 2}, Case{16320, 255}}) {
    std::vector<std::uint8_t> data(c.size);
    // The values wrap round after 255, so long files repeat every 256 bytes, or four records.
    std::iota(data.begin(), data.end(), 1);
    const TapeData tape = tapeFromBytes(data);
    ASSERT_EQ(tape.records.size(), c.records) << c.size;
    for (std::size_t i = 0; i < c.records * kRecordBytes; ++i) {
      // With 65 bytes, i = 64 is the first byte of the second record, and i = 65 to 127 must be
      // zero padding.
      ASSERT_EQ(tape.records[i / 64][i % 64], i < c.size ? data[i] : 0) << c.size << " byte " << i;
    }
  }
  // One byte more needs a 256th record, which a one-byte record count cannot express.
  EXPECT_THROW(tapeFromBytes(std::vector<std::uint8_t>(16321)), SynthError);
}

TEST(TapeFile, CheckByteIsTheSumModulo256) {
  Record r{};
  EXPECT_EQ(checkByte(r), 0);
  r.fill(255);
  // 64 * 255 = 16320 = 63 * 256 + 192.
  EXPECT_EQ(checkByte(r), 192);  // 16320 mod 256
  r.fill(0);
  r[0] = 200;
  r[63] = 100;
  // 200 + 100 = 300, less 256. The first and last bytes are used to show that both ends are in the
  // sum.
  EXPECT_EQ(checkByte(r), 44);
}

TEST(TapeLayout, TinyFileToTheByte) {
  const TapeData tape = tapeFromBytes(text("ABC"));
  const TapeImage image = layOut(tape);
  const auto& b = image.bytes;
  // The default leader of 768 bytes, the mark and two counts, then two copies of an 8-byte gap and
  // 66 bytes of mark, data and check: 919 in total.
  ASSERT_EQ(b.size(), 768u + 3 + 2 * (8 + 66));
  for (int k = 0; k < 768; ++k) ASSERT_EQ(b[k], 0) << "leader byte " << k;
  EXPECT_EQ(image.firstMark, 768u);
  EXPECT_EQ(b[768], 0xFF);
  EXPECT_EQ(b[769], 1);
  EXPECT_EQ(b[770], 1);
  // 65 + 66 + 67 = 198 fits in a byte, and the zero padding adds nothing to it.
  const std::uint8_t check = 'A' + 'B' + 'C';
  expectCopy(b, 771, 8, tape.records[0], check);
  // The second copy starts 8 + 66 = 74 bytes after the first.
  expectCopy(b, 771 + 74, 8, tape.records[0], check);
  ASSERT_EQ(image.copies.size(), 2u);
  EXPECT_EQ(image.copies[0].gap, 771u);
  EXPECT_EQ(image.copies[0].mark, 779u);
  // Records and copies are numbered from 1, while the gap and mark positions are byte indexes from
  // 0.
  EXPECT_EQ(image.copies[1].record, 1);
  EXPECT_EQ(image.copies[1].copy, 2);
  EXPECT_EQ(image.copies[1].mark, 779u + 74);
}

TEST(TapeLayout, RecordsComeInPairsInOrder) {
  std::vector<std::uint8_t> data(3 * 64);
  // The records are filled with 10, 11 and 12, so one in the wrong place would be noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i / 64 + 10);
  const TapeData tape = tapeFromBytes(data);
  Layout layout;
  layout.leaderBytes = 2;
  layout.gapBytes = 3;
  layout.trailerBytes = 4;
  const TapeImage image = layOut(tape, layout);
  ASSERT_EQ(image.bytes.size(), 2u + 3 + 6 * (3 + 66) + 4);
  EXPECT_EQ(image.bytes[3], 3);
  EXPECT_EQ(image.bytes[4], 3);
  for (int c = 0; c < 6; ++c) {
    // Both copies of a record come before the next record: c = 0 and 1 give record 0, c = 2 and 3
    // give record 1.
    const int r = c / 2;
    // The first copy follows 2 leader bytes, the mark and two counts; a copy takes 3 + 66 = 69
    // bytes. The check is 64 times the fill value modulo 256: 640 gives 128, 704 gives 192 and 768
    // gives 0.
    expectCopy(image.bytes, 5 + 69 * c, 3, tape.records[r],
               static_cast<std::uint8_t>(64 * (r + 10)));
    EXPECT_EQ(image.copies[c].record, r + 1);
    EXPECT_EQ(image.copies[c].copy, c % 2 + 1);
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(image.bytes[image.bytes.size() - 1 - k], 0);
}

TEST(TapeLayout, EmptyFileIsMarkAndZeroCounts) {
  Layout layout;
  layout.leaderBytes = 5;
  const TapeImage image = layOut(tapeFromBytes({}), layout);
  // Even with no records the mark and both counts are written; no gap follows.
  EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0xFF, 0, 0}));
}

TEST(TapeLayout, BitsGoMostSignificantFirst) {
  const std::vector<std::uint8_t> bytes{0xA5, 0x01};
  // 0xA5 is 1010 0101, and 0x01 ends in its single 1.
  EXPECT_EQ(bitsOf(bytes),
            (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(TapeLayout, BiphaseChangesAtEveryCellAndMidCellForOne) {
  const std::vector<std::uint8_t> bits{0, 1, 1, 0, 0, 1};
  // The six bits should become ++ -+ -+ -- ++ -+, where a pair is one cell.
  const std::vector<std::int8_t> levels = halfCellLevels(bits);
  ASSERT_EQ(levels.size(), 12u);
  EXPECT_EQ(levels[0], 1);  // the first change goes from silence to +1
  for (std::size_t k = 0; k < bits.size(); ++k) {
    EXPECT_EQ(levels[2 * k] != levels[2 * k + 1], bits[k] == 1) << "cell " << k;
    if (k > 0) {
      EXPECT_NE(levels[2 * k], levels[2 * k - 1]) << "boundary of cell " << k;
    }
  }
}

// The error cases, each as a table row: the option and the bytes it changes.
TEST(TapeLayout, ErrorCases) {
  std::vector<std::uint8_t> data(2 * 64, 7);
  const TapeData tape = tapeFromBytes(data);
  Layout plain;
  plain.leaderBytes = 1;
  // The undamaged tape; the cases below are compared with it byte by byte.
  const TapeImage base = layOut(tape, plain);
  const std::size_t copy2 = base.copies[1].mark;  // record 1, copy 2
  const std::size_t copy3 = base.copies[2].mark;  // record 2, copy 1

  struct Case {
    const char* name;
    Layout layout;
    std::vector<std::pair<std::size_t, std::uint8_t>> changed;
  };
  std::vector<Case> cases;
  {
    // After one leader byte the mark is at 1, which puts the two counts at 2 and 3.
    Case c{"counts differ", plain, {{2, 12}, {3, 13}}};
    c.layout.count1 = 12;
    c.layout.count2 = 13;
    cases.push_back(c);
  }
  {
    Case c{"data byte complemented", plain, {{copy2 + 10, static_cast<std::uint8_t>(~7)}}};
    // The fields are record, copy, offset from the mark and new value. With no value the byte is
    // complemented: 7 becomes 0xF8. The check byte stays as it was, so data and check no longer
    // agree.
    c.layout.corruptions.push_back({1, 2, 10, {}});
    cases.push_back(c);
  }
  {
    Case c{"check byte set", plain, {{copy3 + 65, 0x42}}};
    // Offset 65 is the check byte, just after the 64 data bytes.
    c.layout.corruptions.push_back({2, 1, 65, 0x42});
    cases.push_back(c);
  }
  {
    Case c{"data mark lost", plain, {{copy3, 0x7F}}};
    // Offset 0 is the data mark itself.
    c.layout.corruptions.push_back({2, 1, 0, 0x7F});
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const TapeImage image = layOut(tape, c.layout);
    ASSERT_EQ(image.bytes.size(), base.bytes.size()) << c.name;
    for (std::size_t i = 0; i < base.bytes.size(); ++i) {
      // A byte not listed must equal the undamaged tape, so a corruption that spills over fails as
      // well.
      std::uint8_t want = base.bytes[i];
      for (const auto& [at, value] : c.changed) {
        if (at == i) want = value;
      }
      ASSERT_EQ(image.bytes[i], want) << c.name << " byte " << i;
    }
  }
}

TEST(TapeLayout, CutEndsTheTapeAfterTheChosenCopy) {
  const TapeData tape = tapeFromBytes(std::vector<std::uint8_t>(3 * 64, 1));
  struct Case {
    Cut cut;
    std::size_t copies;
  };
  // A cut names the last record and copy kept, which leaves 2 * (record - 1) + copy copies: {2, 1}
  // keeps 3. {0, 2} gives 0, a tape that ends after the counts.
  for (const Case c :
       {Case{{0, 2}, 0}, Case{{1, 1}, 1}, Case{{1, 2}, 2}, Case{{2, 1}, 3}, Case{{3, 2}, 6}}) {
    Layout layout;
    layout.leaderBytes = 10;
    layout.cut = c.cut;
    const TapeImage image = layOut(tape, layout);
    EXPECT_EQ(image.copies.size(), c.copies);
    // 13 is the 10 leader bytes, the mark and the two counts; a copy adds 74.
    EXPECT_EQ(image.bytes.size(), 13 + 74 * c.copies);
  }
}

TEST(TapeLayout, LeaderLength) {
  // With 0 the mark is the very first byte of the tape.
  for (int leader : {0, 1, 100, 768, 2000}) {
    Layout layout;
    layout.leaderBytes = leader;
    const TapeImage image = layOut(tapeFromBytes(text("x")), layout);
    EXPECT_EQ(image.firstMark, static_cast<std::size_t>(leader));
    EXPECT_EQ(image.bytes[image.firstMark], 0xFF);
  }
}

TEST(TapeLayout, RejectsOptionsOutsideTheTape) {
  const TapeData tape = tapeFromBytes(text("x"));
  // Changes one option of a default layout, so an error can come from that option alone.
  const auto bad = [&](auto change) {
    Layout layout;
    change(layout);
    return layOut(tape, layout);
  };
  // The tape holds one record in two copies, with offsets 0 to 65, so record 2, copy 3 and offset
  // 66 are each just out of range.
  EXPECT_THROW(bad([](Layout& l) { l.corruptions.push_back({2, 1, 1, {}}); }), SynthError);
  EXPECT_THROW(bad([](Layout& l) { l.corruptions.push_back({1, 3, 1, {}}); }), SynthError);
  EXPECT_THROW(bad([](Layout& l) { l.corruptions.push_back({1, 1, 66, {}}); }), SynthError);
  EXPECT_THROW(bad([](Layout& l) { l.cut = Cut{2, 1}; }), SynthError);
  EXPECT_THROW(bad([](Layout& l) { l.leaderBytes = -1; }), SynthError);
}

// A FIAD file: header byte 15 = sectors, byte 16 = bytes in the last sector.
std::vector<std::uint8_t> fiad(int sectors, int lastBytes, std::size_t extra = 0) {
  // A header of 128 bytes, then 256 per sector; `extra` adds bytes the header does not count.
  std::vector<std::uint8_t> f(128 + 256 * static_cast<std::size_t>(sectors) + extra);
  f[12] = 1;
  f[15] = static_cast<std::uint8_t>(sectors);
  f[16] = static_cast<std::uint8_t>(lastBytes);
  // Each 64-byte block is filled with its number from 1, so a test can tell which block a record
  // came from.
  for (std::size_t i = 128; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>((i - 128) / 64 + 1);
  return f;
}

TEST(FiadInput, RecordCountFromTheHeader) {
  struct Case {
    int sectors, lastBytes;
    std::size_t records;
  };
  // A last-sector count of 0 means a full sector: {1, 0} is 4 records. Otherwise the last sector
  // counts only in part: {2, 64} is 4 + 1 = 5, and {64, 192} is 63 * 4 + 3 = 255, the maximum.
  for (const Case c : {Case{0, 0, 0}, Case{1, 64, 1}, Case{1, 128, 2}, Case{1, 192, 3},
                       Case{1, 0, 4}, Case{2, 64, 5}, Case{64, 192, 255}}) {
    const TapeData tape = tapeFromFiad(fiad(c.sectors, c.lastBytes));
    ASSERT_EQ(tape.records.size(), c.records) << c.sectors << "/" << c.lastBytes;
    for (std::size_t r = 0; r < c.records; ++r) {
      for (std::uint8_t b : tape.records[r]) ASSERT_EQ(b, r + 1);
    }
  }
}

TEST(FiadInput, BytesAfterTheSectorsAreIgnored) {
  EXPECT_EQ(tapeFromFiad(fiad(1, 64, 300)).records.size(), 1u);
}

TEST(FiadInput, MalformedFilesAreRejected) {
  // One byte less than the header.
  EXPECT_THROW(tapeFromFiad(std::vector<std::uint8_t>(127)), SynthError);
  // 100 is not a multiple of the 64-byte record.
  EXPECT_THROW(tapeFromFiad(fiad(1, 100)), SynthError);
  // Bytes in a last sector make no sense when there are no sectors.
  EXPECT_THROW(tapeFromFiad(fiad(0, 64)), SynthError);
  EXPECT_THROW(tapeFromFiad(fiad(65, 0)), SynthError);  // 260 records
  auto shortFile = fiad(2, 0);
  // The header still promises two full sectors, but the data is one byte short.
  shortFile.pop_back();
  EXPECT_THROW(tapeFromFiad(shortFile), SynthError);
}

}  // namespace
}  // namespace ddv::synth

namespace ddv::synth {
namespace {

TEST(FiadOutput, AsTheConverterWritesIt) {
  // 310 bytes make five records, the last one ending in 10 zeros.
  std::vector<std::uint8_t> data(5 * 64 - 10, 0x33);
  const TapeData tape = tapeFromBytes(data);
  const auto f = fiadFile(tape, "GAME");
  // Five records take one sector and a quarter of the next, but the file is filled up to whole
  // sectors: 128 + 2 * 256 = 640. Byte 16 of the header still tells that only 64 bytes of the last
  // sector count.
  ASSERT_EQ(f.size(), 640u);
  // The name is padded with spaces to ten characters.
  EXPECT_EQ(std::string(f.begin(), f.begin() + 10), "GAME      ");
  EXPECT_EQ(f[12], 1);
  EXPECT_EQ(f[15], 2);
  EXPECT_EQ(f[16], 64);
  EXPECT_EQ(f[128], 0x33);
  // Index 309 of the data is the last byte given, and the one after it is the first of the
  // padding.
  EXPECT_EQ(f[128 + 5 * 64 - 11], 0x33);
  EXPECT_EQ(f[128 + 5 * 64 - 10], 0);
  // Reading the file back must return the same records, so the sector filling is not taken for
  // data.
  EXPECT_EQ(tapeFromFiad(f).records, tape.records);
  // Without records the file is the header alone.
  EXPECT_EQ(fiadFile(TapeData{}, "X").size(), 128u);
}

}  // namespace
}  // namespace ddv::synth
