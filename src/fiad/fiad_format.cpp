/*
 * Builds the FIAD file's bytes in memory. The header's counts and the size of the data area come
 * from the same record count, so the two agree.
 */
#include "fiad/fiad_format.h"

#include <algorithm>

#include "platform/visible_text.h"

namespace ddv::fiad {

Header header(std::string_view name, std::size_t records) {
  Header h{};
  name = cutAtCharacter(name, kNameLength);
  for (std::size_t i = 0; i < kNameLength; ++i)
    h[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
  h[kMarkAt] = 1;
  h[kSectorCountAt] = static_cast<std::uint8_t>(sectorsFor(records));
  // For 5 records: 2 sectors, with 64 x (5 mod 4) = 64 bytes used in the second.
  h[kLastSectorBytesAt] =
      static_cast<std::uint8_t>(tape::kRecordBytes * (records % kRecordsPerSector));
  return h;
}

std::string nameField(std::string_view name, std::size_t length) {
  std::string field;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t character = printableCharacter(name.substr(i));
    // A byte that begins no printable character still advances the loop by one.
    const std::size_t taken = character > 0 ? character : 1;
    // A two-byte character after nine bytes does not fit in ten, so the field ends at nine,
    // unpadded.
    if (field.size() + taken > length) break;
    if (character > 0) {
      field.append(name.substr(i, character));
    } else {
      field += '_';
    }
    i += taken;
  }
  return field;
}

std::vector<std::uint8_t> fileBytes(std::string_view name, std::span<const std::uint8_t> records) {
  // 130 bytes count as 3 records: one sector, 128 + 256 = 384 bytes in all.
  const std::size_t count = (records.size() + tape::kRecordBytes - 1) / tape::kRecordBytes;
  const Header h = header(name, count);
  std::vector<std::uint8_t> file(kHeaderSize + kSectorSize * sectorsFor(count), 0);
  std::copy(h.begin(), h.end(), file.begin());
  std::copy(records.begin(), records.end(), file.begin() + kHeaderSize);
  return file;
}

}  // namespace ddv::fiad
