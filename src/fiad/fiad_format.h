#pragma once
// The FIAD file: a 128-byte header, then the data in whole 256-byte sectors.
//
//   offset  size  content
//        0    10  the file's name, one byte per character, padded with blanks
//       10     2  0
//       12     1  1
//       13     2  0
//       15     1  sector count S: the records divided by 4, rounded up
//       16     1  bytes used in the last sector: 64 x (records mod 4); 0 when full
//       17   111  0
//      128 256xS  the records' 64-byte blocks in order, then zeros to the sector's end
//
// Nothing precedes the header, nothing follows the data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/tape_format.h"

namespace ddv::fiad {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kSectorSize = 256;
inline constexpr std::size_t kNameLength = 10;
inline constexpr std::size_t kRecordsPerSector = kSectorSize / tape::kRecordBytes;
// Header bytes with a meaning, by offset.
inline constexpr std::size_t kMarkAt = 12;             // always 1
inline constexpr std::size_t kSectorCountAt = 15;      // S
inline constexpr std::size_t kLastSectorBytesAt = 16;  // bytes used in the last sector

using Header = std::array<std::uint8_t, kHeaderSize>;

// Sectors that `records` records fill.
constexpr std::size_t sectorsFor(std::size_t records) {
  return (records + kRecordsPerSector - 1) / kRecordsPerSector;
}

// The header of a file of `records` records under `name`; a longer name is cut to the
// field, where a character ends.
Header header(std::string_view name, std::size_t records);

// A name as the header's field holds it: a control character, or a byte that is not
// UTF-8, becomes "_"; a longer name is cut to `length` bytes where a character ends.
std::string nameField(std::string_view name, std::size_t length = kNameLength);

// The whole file: the header, then `records` (64 bytes each, one after another; a part
// record at the end counts as a record), zeros to the last sector's end.
std::vector<std::uint8_t> fileBytes(std::string_view name, std::span<const std::uint8_t> records);

}  // namespace ddv::fiad
