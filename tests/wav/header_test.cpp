/*
 * Checks the reading of a WAV file's first 44 bytes, the size line printed from them, and the byte
 * reader that fetches single bytes by number. The header tests write a small file into a temporary
 * current folder, open it, read its head into the state and then look at the state and the console
 * rows. The reader tests use the same input object directly, with positions inside and beyond the
 * file.
 */
#include "wav/header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "screen/status_screen.h"
#include "support/headless_run.h"

namespace ddv {
namespace {

using test::Headless;
using test::TempFolder;

// Patches the size field of an empty recording, lowest byte first. No samples follow, so the size
// the header declares need not match the file's length.
std::vector<std::uint8_t> headerWithSize(std::uint8_t b40, std::uint8_t b41, std::uint8_t b42,
                                         std::uint8_t b43) {
  std::vector<std::uint8_t> bytes = test::wavBytes({});
  bytes[40] = b40;
  bytes[41] = b41;
  bytes[42] = b42;
  bytes[43] = b43;
  return bytes;
}

// Writes into the current folder, so the caller must hold a TempFolder. The head has to be read
// before the line is printed, because the line is made from the state.
void readHeader(Headless& run, const std::vector<std::uint8_t>& bytes) {
  test::writeBytes("f.wav", bytes);
  run.state->BASVER = 1;
  run.io.input.open("f.wav");
  readFileHead(*run.state, run.io.input);
  printSizeLine(*run.state, run.io.console);  // the converter's screen shows it
}

TEST(Header, DataSizeAndItsHexDigits) {
  struct SizeCase {
    std::uint8_t b40, b41, b42, b43;
    const char* hex;
    float recs;
  };
  // The bytes are stored lowest first but the digits read highest first: 0x20 + 0x4E * 256 = 32 +
  // 19968 = 20000, shown as 00004E20.
  const SizeCase cases[] = {
      {0x20, 0x4E, 0x00, 0x00, "00004E20", 20000},
      {0x00, 0x00, 0x00, 0x01, "01000000", 16777216},
      {0x20, 0x00, 0x00, 0x00, "00000020", 32},
      {0xFF, 0xFF, 0xFF, 0xFF, "FFFFFFFF", 4294967295.0f},
  };
  for (const SizeCase& c : cases) {
    TempFolder folder;
    Headless run;
    readHeader(run, headerWithSize(c.b40, c.b41, c.b42, c.b43));
    EXPECT_EQ(run.state->HEXSIZE, c.hex);
    EXPECT_EQ(run.state->RECS, c.recs);
    // A float cannot hold 4294967295 exactly and rounds it to 4294967296, so the whole number is
    // checked apart from RECS. The unsigned factors keep the top byte's product from overflowing
    // an int.
    EXPECT_EQ(run.state->DATASIZE,
              test::readBytes("f.wav")[40] + 256u * c.b41 + 65536u * c.b42 + 16777216u * c.b43);
  }
}

// The four size bytes are printed highest first in columns 14 wide. The text takes 29 characters
// and so runs past column 28; the bytes start at columns 42 and 56, and the other two go to the
// next row.
TEST(Header, SizeLineOf20000ContinuesOnTheNextRow) {
  TempFolder folder;
  Headless run;
  readHeader(run, headerWithSize(0x20, 0x4E, 0, 0));
  const std::string row1 = run.row(1);
  EXPECT_EQ(row1.substr(0, 29), "Size: 20000 Dec  00004E20 Hex");
  EXPECT_EQ(row1.substr(42, 2), "00");
  EXPECT_EQ(row1.substr(56), "00");
  EXPECT_EQ(run.row(2), "4E            20");
  EXPECT_EQ(run.io.console.row(), 3);
}

// Here the text is 26 characters long, so the first byte still fits at column 28 and only the last
// one moves to the next row.
TEST(Header, SizeLineOfATemplate) {
  TempFolder folder;
  Headless run;
  readHeader(run, headerWithSize(0x20, 0, 0, 0));
  EXPECT_EQ(run.row(1), "Size: 32 Dec  00000020 Hex  00            00            00");
  EXPECT_EQ(run.row(2), "20");
}

// Ten bytes end well before the size field at 40, so the size comes out as 0. A missing file is no
// error at opening either, and opening must not create it.
TEST(Header, ShortAndMissingFilesReadAsZeros) {
  TempFolder folder;
  Headless run;
  std::vector<std::uint8_t> ten(10, 0xAA);
  readHeader(run, ten);
  EXPECT_EQ(run.state->WAV[9], 0xAA);
  for (std::size_t k = 10; k < 44; ++k) EXPECT_EQ(run.state->WAV[k], 0) << k;
  EXPECT_EQ(run.state->HEXSIZE, "00000000");
  EXPECT_EQ(run.state->RECS, 0);

  run.io.input.open("no-such.wav");
  readFileHead(*run.state, run.io.input);
  EXPECT_TRUE(run.io.input.missing());
  EXPECT_EQ(run.state->RECS, 0);
  EXPECT_FALSE(std::filesystem::exists("no-such.wav"));
}

// The two marks sit just past the header and at the far end of the buffer, where a read of more
// than 44 bytes would overwrite them.
TEST(Header, LeavesTheLoopCounterAt45AndTheRestOfTheBufferAlone) {
  TempFolder folder;
  Headless run;
  run.state->WAV[44] = 7;
  run.state->WAV[255] = 9;
  readHeader(run, headerWithSize(1, 0, 0, 0));
  EXPECT_EQ(run.state->I, 45);
  EXPECT_EQ(run.state->WAV[44], 7);
  EXPECT_EQ(run.state->WAV[255], 9);
  EXPECT_EQ(run.state->WAV[0], 'R');
}

TEST(ByteReader, ReadsByPositionAndZeroPastTheEnd) {
  TempFolder folder;
  Headless run;
  std::vector<std::uint8_t> bytes(200000);
  // Byte number n is at offset n - 1 and holds that offset times 7, modulo 256, so number 2 holds
  // 7.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  test::writeBytes("big.bin", bytes);
  run.state->BASVER = 1;
  run.io.input.open("big.bin");
  // Out of order, across blocks, and past the end.
  for (std::int64_t n : {1, 70000, 2, 199999, 200000, 65536, 65537, 131073}) {
    EXPECT_EQ(readByte(*run.state, run.io.input, n), static_cast<std::uint8_t>((n - 1) * 7)) << n;
    EXPECT_EQ(run.state->VARSTRINGS, std::string(1, static_cast<char>((n - 1) * 7)));
  }
  EXPECT_EQ(readByte(*run.state, run.io.input, 200001), 0);
  EXPECT_EQ(readByte(*run.state, run.io.input, 200002), 0);
  EXPECT_EQ(readByte(*run.state, run.io.input, 5000000000), 0);
  // Returning to a valid position after reads past the end shows that those reads leave no lasting
  // end-of-file condition.
  EXPECT_EQ(readByte(*run.state, run.io.input, 199999),
            static_cast<std::uint8_t>(199998 * 7));  // back inside
  EXPECT_EQ(readByte(*run.state, run.io.input, 200001 + 65536), 0);
}

TEST(ByteReader, AFolderOrAnUnreadableFileIsTheErrorStop) {
  TempFolder folder;
  Headless run;
  std::filesystem::create_directory("dir.wav");
  EXPECT_THROW(run.io.input.open("dir.wav"), ProgramEnd);
  // The superuser is not held back by file permissions, so the locked file would open and the
  // check would fail.
  if (::geteuid() != 0) {
    test::writeBytes("locked.wav", {1, 2, 3});
    std::filesystem::permissions("locked.wav", std::filesystem::perms::none);
    EXPECT_THROW(run.io.input.open("locked.wav"), ProgramEnd);
  }
}

}  // namespace
}  // namespace ddv
