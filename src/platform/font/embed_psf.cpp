// Build-time tool: turns an 8 x 14 PC screen font in PSF format (gzip-compressed or
// plain) into the C++ table of the console's glyphs, one 14-byte glyph per byte code.
//
//   embed_psf FONT.psf.gz OUTPUT.cpp
//
// The console holds bytes, shown as the PC character set (code page 437) shows them, so
// every byte code is looked up through the font's Unicode table by its code page 437
// character. A font without a table is taken to be in code page order already.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kHeight = 14;

// The Unicode character of every byte code in code page 437. Code 0 shows as a blank.
constexpr std::array<char32_t, 256> kCodePage437 = [] {
  std::array<char32_t, 256> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = c;
  const char32_t low[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                            0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                            0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                            0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  const char32_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  for (int i = 0; i < 32; ++i) table[i] = low[i];
  table[0x7F] = 0x2302;
  for (int i = 0; i < 128; ++i) table[128 + i] = high[i];
  return table;
}();

struct Font {
  std::vector<std::uint8_t> glyphs;  // kHeight bytes per glyph, top row first
  std::size_t count = 0;
  std::map<char32_t, std::size_t> byChar;  // from the Unicode table, if any
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "embed_psf: %s\n", why.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> readAll(const char* path) {
  gzFile in = gzopen(path, "rb");
  if (in == nullptr) fail(std::string("cannot open ") + path);
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  int got = 0;
  while ((got = gzread(in, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + got);
  gzclose(in);
  if (got < 0) fail(std::string("cannot read ") + path);
  return data;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// Version 1: a 4-byte header, 256 or 512 glyphs 8 pixels wide, then a table of 16-bit
// characters per glyph (0xFFFE starts a sequence, 0xFFFF ends the glyph's entry).
Font readPsf1(const std::vector<std::uint8_t>& d) {
  Font font;
  const std::uint8_t mode = d[2];
  if (d[3] != kHeight) fail("the font's glyphs are not 14 pixels high");
  font.count = (mode & 1) != 0 ? 512 : 256;
  std::size_t at = 4;
  if (d.size() < at + font.count * kHeight) fail("the font file is cut short");
  font.glyphs.assign(d.begin() + at, d.begin() + at + font.count * kHeight);
  at += font.count * kHeight;
  if ((mode & 6) == 0) return font;
  for (std::size_t glyph = 0; glyph < font.count && at + 1 < d.size(); ++glyph) {
    bool inSequence = false;
    for (; at + 1 < d.size(); at += 2) {
      const char32_t c = d[at] | d[at + 1] << 8;
      if (c == 0xFFFF) break;
      if (c == 0xFFFE) inSequence = true;
      if (!inSequence) font.byChar.emplace(c, glyph);
    }
    at += 2;
  }
  return font;
}

// Version 2: a 32-byte header, glyphs of any size, then a table of UTF-8 characters per
// glyph (0xFE starts a sequence, 0xFF ends the glyph's entry).
Font readPsf2(const std::vector<std::uint8_t>& d) {
  Font font;
  if (d.size() < 32) fail("the font file is cut short");
  const std::uint32_t headerSize = le32(d, 8), flags = le32(d, 12), count = le32(d, 16),
                      glyphSize = le32(d, 20), height = le32(d, 24), width = le32(d, 28);
  if (width != 8 || height != kHeight || glyphSize != kHeight) fail("the font is not 8 x 14");
  font.count = count;
  std::size_t at = headerSize;
  if (d.size() < at + font.count * kHeight) fail("the font file is cut short");
  font.glyphs.assign(d.begin() + at, d.begin() + at + font.count * kHeight);
  at += font.count * kHeight;
  if ((flags & 1) == 0) return font;
  for (std::size_t glyph = 0; glyph < font.count && at < d.size(); ++glyph) {
    bool inSequence = false;
    while (at < d.size() && d[at] != 0xFF) {
      if (d[at] == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      const std::uint8_t lead = d[at];
      const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
      for (int i = 1; i <= extra && at + i < d.size(); ++i) c = c << 6 | (d[at + i] & 0x3F);
      at += 1 + extra;
      if (!inSequence) font.byChar.emplace(c, glyph);
    }
    ++at;
  }
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: embed_psf FONT.psf[.gz] OUTPUT.cpp");
  const std::vector<std::uint8_t> data = readAll(argv[1]);
  Font font;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    font = readPsf1(data);
  } else if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A &&
             data[3] == 0x86) {
    font = readPsf2(data);
  } else {
    fail(std::string(argv[1]) + " is not a PSF font");
  }

  // Characters the font lacks show as its question mark, as a terminal shows them.
  const auto glyphOf = [&](char32_t c, std::size_t code) -> std::size_t {
    if (font.byChar.empty()) return code < font.count ? code : '?';
    const auto found = font.byChar.find(c);
    if (found != font.byChar.end()) return found->second;
    const auto question = font.byChar.find(U'?');
    return question != font.byChar.end() ? question->second : 0;
  };

  std::ofstream out(argv[2]);
  out << "// Generated at build time by embed_psf from " << argv[1] << "; do not edit.\n"
      << "#include \"platform/console_font.h\"\n\nnamespace ddv {\n\n"
      << "const std::array<std::uint8_t, kGlyphCount * kGlyphHeight> kConsoleFont = {\n";
  int missing = 0;
  for (std::size_t code = 0; code < 256; ++code) {
    const char32_t c = kCodePage437[code];
    if (!font.byChar.empty() && font.byChar.find(c) == font.byChar.end()) ++missing;
    const std::size_t glyph = glyphOf(c, code);
    out << "   ";
    for (int row = 0; row < kHeight; ++row) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X,", font.glyphs[glyph * kHeight + row]);
      out << hex;
    }
    out << "  // " << code << "\n";
  }
  out << "};\n\n}  // namespace ddv\n";
  if (!out) fail(std::string("cannot write ") + argv[2]);
  if (missing > 0) std::printf("embed_psf: %d byte codes have no glyph in the font\n", missing);
  return 0;
}
