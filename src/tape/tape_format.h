#pragma once

#include <cstddef>
#include <cstdint>

// The tape file's numbers, named once (the layout itself is described at the top of the
// record framer).
namespace ddv::tape {

inline constexpr std::uint8_t kDataMark = 0xFF;  // the byte that opens the count and every copy
inline constexpr int kRecordBytes = 64;          // data bytes of one record
inline constexpr int kCheckBytePlace = kRecordBytes + 1;  // place of the check byte after the mark
inline constexpr int kCopyBytes = kCheckBytePlace + 1;    // a copy: mark, data, check byte
inline constexpr int kCopiesPerRecord = 2;
inline constexpr int kMaxRecords = 255;    // the record count is one byte
inline constexpr int kCheckModulus = 256;  // the check byte: the data's sum modulo this

}  // namespace ddv::tape
