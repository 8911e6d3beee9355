#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The tape file's numbers, named once (the layout itself is described at the top of the
// record framer).
namespace ddv::tape {

inline constexpr std::uint8_t kDataMark = 0xFF;  // the byte that opens the count and every copy
inline constexpr int kRecordBytes = 64;          // data bytes of one record
inline constexpr int kCheckBytePlace = kRecordBytes + 1;  // place of the check byte after the mark
inline constexpr int kCopyBytes = kCheckBytePlace + 1;    // a copy: mark, data, check byte
inline constexpr int kCopiesPerRecord = 2;
inline constexpr int kCountBytes = 3;      // after the leader: data mark, record count, count again
inline constexpr int kMaxRecords = 255;    // the record count is one byte
inline constexpr int kCheckModulus = 256;  // the check byte: the data's sum modulo this
inline constexpr int kCopyGapBytes = 8;    // zero bytes before every copy
inline constexpr double kCellsPerSecond = 1379;  // bit cells a second at the nominal speed
// Zero bits in a row before a data mark that only a leader holds: far more than the gap
// before a copy (64) or what a click or hiss makes, a sixth of a leader (768 bytes).
inline constexpr int kLeaderBits = 1024;

// The check byte a record's data should carry.
inline std::uint8_t checkByteOf(std::span<const std::uint8_t> data) {
  unsigned sum = 0;
  for (const std::uint8_t b : data) sum += b;
  return static_cast<std::uint8_t>(sum % kCheckModulus);
}

}  // namespace ddv::tape
