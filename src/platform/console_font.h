#pragma once

#include <array>
#include <cstdint>

namespace ddv {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 14;
inline constexpr int kGlyphCount = 256;

// The console's character cells on the graphics screen: one glyph per byte code, 14 rows
// of 8 pixels, top row first, leftmost pixel in the highest bit. Generated at build time
// from a PC screen font of the system's console fonts.
extern const std::array<std::uint8_t, kGlyphCount * kGlyphHeight> kConsoleFont;

}  // namespace ddv
