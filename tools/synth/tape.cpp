// The tape file and its layout on tape.
#include <algorithm>
#include <string>

#include "fiad/fiad_format.h"
#include "synth/synth.h"

namespace ddv::synth {

// Converts raw data or a FIAD file into 64-byte records, and lays records out as the bytes and
// signal levels of a tape recording. Both input routes end in tapeFromBytes, so a tape file has
// one shape wherever it came from. layOut validates the layout first, then writes leader, mark,
// two count bytes, two copies of each record and trailer. Its bytes go through bitsOf and then
// halfCellLevels, which yields two levels per bit. Bad input is reported by throwing SynthError.
TapeData tapeFromBytes(std::span<const std::uint8_t> bytes) {
  const std::size_t count = (bytes.size() + kRecordBytes - 1) / kRecordBytes;
  if (count > kMaxRecords) {
    throw SynthError("the data needs " + std::to_string(count) +
                     " records; a tape file holds at most " + std::to_string(kMaxRecords) +
                     " (16320 bytes)");
  }
  TapeData tape;
  tape.records.resize(count);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    tape.records[i / kRecordBytes][i % kRecordBytes] = bytes[i];
  return tape;
}

// The header is checked step by step before its numbers are used for arithmetic or slicing. Bytes
// beyond the sectors the header gives are ignored.
TapeData tapeFromFiad(std::span<const std::uint8_t> bytes) {
  using fiad::kHeaderSize, fiad::kSectorSize;
  if (bytes.size() < kHeaderSize) {
    throw SynthError("not a FIAD file: " + std::to_string(bytes.size()) +
                     " bytes, shorter than the 128-byte header");
  }
  const int sectors = bytes[fiad::kSectorCountAt];
  const int lastBytes = bytes[fiad::kLastSectorBytesAt];
  if (lastBytes % kRecordBytes != 0) {
    throw SynthError("not a FIAD file: header byte 16 (bytes in the last sector) is " +
                     std::to_string(lastBytes) + ", not 0, 64, 128 or 192");
  }
  // Without this check the subtraction below would go negative: no sectors and 64 last bytes would
  // give -3 records of 256-byte sectors.
  if (sectors == 0 && lastBytes != 0) {
    throw SynthError("not a FIAD file: no sectors, yet header byte 16 is " +
                     std::to_string(lastBytes));
  }
  // A last-sector count of 0 means that sector is full. With 256-byte sectors of four records, 3
  // sectors and 128 last bytes give 12 - 2 = 10 records.
  const int records =
      static_cast<int>(fiad::kRecordsPerSector) * sectors -
      (lastBytes != 0 ? (static_cast<int>(kSectorSize) - lastBytes) / kRecordBytes : 0);
  // The last sector must be present in full even when only part of it is used, which also keeps
  // the subspan below within the file.
  if (bytes.size() < kHeaderSize + kSectorSize * static_cast<std::size_t>(sectors)) {
    throw SynthError("FIAD file cut short: the header gives " + std::to_string(sectors) +
                     " sectors (" + std::to_string(kHeaderSize + kSectorSize * sectors) +
                     " bytes), the file has " + std::to_string(bytes.size()) + " bytes");
  }
  if (records > kMaxRecords) {
    throw SynthError("the FIAD file holds " + std::to_string(records) +
                     " records; a tape file holds at most " + std::to_string(kMaxRecords));
  }
  return tapeFromBytes(
      bytes.subspan(kHeaderSize, static_cast<std::size_t>(records) * kRecordBytes));
}

std::vector<std::uint8_t> fiadFile(const TapeData& tape, const std::string& name) {
  std::vector<std::uint8_t> records;
  records.reserve(kRecordBytes * tape.records.size());
  for (const Record& record : tape.records)
    records.insert(records.end(), record.begin(), record.end());
  return fiad::fileBytes(name, records);
}

std::uint8_t checkByte(const Record& record) { return tape::checkByteOf(record); }

namespace {

// Runs before layOut writes anything, because layOut uses these numbers as lengths and indexes
// without checking them again.
void checkLayout(const TapeData& tape, const Layout& layout) {
  const int n = static_cast<int>(tape.records.size());
  if (n > kMaxRecords) throw SynthError("more than 255 records");
  if (layout.leaderBytes < 0 || layout.gapBytes < 0 || layout.trailerBytes < 0) {
    throw SynthError("leader, gap and trailer lengths cannot be negative");
  }
  for (const Corruption& c : layout.corruptions) {
    if (c.record < 1 || c.record > n) {
      throw SynthError("corruption of record " + std::to_string(c.record) + ": the tape file has " +
                       std::to_string(n) + " records");
    }
    if (c.copy != 1 && c.copy != 2) throw SynthError("a record has copies 1 and 2 only");
    if (c.position < 0 || c.position > kCheckBytePlace) {
      throw SynthError("byte position " + std::to_string(c.position) +
                       " of a copy: 0 is its data mark, 1..64 data, 65 the check byte");
    }
  }
  // Record 0 is allowed here, unlike in a corruption: it cuts the tape before the first record.
  // The copy number must still be 1 or 2 then.
  if (layout.cut) {
    if (layout.cut->record < 0 || layout.cut->record > n) {
      throw SynthError("cut after record " + std::to_string(layout.cut->record) +
                       ": the tape file has " + std::to_string(n) + " records");
    }
    if (layout.cut->copy != 1 && layout.cut->copy != 2) {
      throw SynthError("a record has copies 1 and 2 only");
    }
  }
}

}  // namespace

TapeImage layOut(const TapeData& tape, const Layout& layout) {
  checkLayout(tape, layout);
  const auto count = static_cast<std::uint8_t>(tape.records.size());
  TapeImage image;
  auto& out = image.bytes;
  out.assign(static_cast<std::size_t>(layout.leaderBytes), 0);
  image.firstMark = out.size();
  out.push_back(kDataMark);
  // The count is written twice, and each can be overridden alone, so a layout can make the two
  // disagree, or agree on a wrong number.
  out.push_back(layout.count1.value_or(count));
  out.push_back(layout.count2.value_or(count));

  const bool cutBeforeRecords = layout.cut && layout.cut->record == 0;
  for (int r = 1; r <= static_cast<int>(tape.records.size()) && !cutBeforeRecords; ++r) {
    const Record& record = tape.records[static_cast<std::size_t>(r - 1)];
    // Computed from the intact record, so a corrupted data byte keeps the check byte of the
    // original data.
    const std::uint8_t check = checkByte(record);
    bool done = false;
    for (int copy = 1; copy <= 2; ++copy) {
      // The third value is where the copy's gap starts; the mark's place is known only once the
      // gap has been written.
      CopyPlace place{r, copy, out.size(), 0};
      out.insert(out.end(), static_cast<std::size_t>(layout.gapBytes), 0);
      place.mark = out.size();
      out.push_back(kDataMark);
      out.insert(out.end(), record.begin(), record.end());
      out.push_back(check);
      // Corruptions apply in list order, each to the result of the one before. Without a value the
      // byte is inverted, so two such entries for the same byte cancel out.
      for (const Corruption& c : layout.corruptions) {
        if (c.record != r || c.copy != copy) continue;
        std::uint8_t& byte = out[place.mark + static_cast<std::size_t>(c.position)];
        byte = c.value.value_or(static_cast<std::uint8_t>(~byte));
      }
      image.copies.push_back(place);
      // The cut falls after a whole copy: record 3, copy 1 keeps both copies of records 1 and 2
      // and the first of record 3. The trailer still follows.
      if (layout.cut && layout.cut->record == r && layout.cut->copy == copy) {
        done = true;
        break;
      }
    }
    if (done) break;
  }
  out.insert(out.end(), static_cast<std::size_t>(layout.trailerBytes), 0);
  return image;
}

std::vector<std::uint8_t> bitsOf(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> bits;
  bits.reserve(bytes.size() * 8);
  for (std::uint8_t b : bytes) {
    // Highest bit first: 0xA0 becomes 1, 0, 1, 0, 0, 0, 0, 0.
    for (int k = 7; k >= 0; --k) bits.push_back(static_cast<std::uint8_t>((b >> k) & 1));
  }
  return bits;
}

// The bits 0, 1, 1 give +1 +1, -1 +1, -1 +1. The level carries over from cell to cell, so a bit is
// told by whether its two halves differ, not by their sign.
std::vector<std::int8_t> halfCellLevels(std::span<const std::uint8_t> bits) {
  std::vector<std::int8_t> levels;
  levels.reserve(bits.size() * 2);
  std::int8_t level = -1;  // so that the first cell's opening change goes to +1
  for (std::uint8_t bit : bits) {
    level = static_cast<std::int8_t>(-level);  // every cell opens with a change
    levels.push_back(level);
    if (bit) level = static_cast<std::int8_t>(-level);  // a 1 bit changes again mid-cell
    levels.push_back(level);
  }
  return levels;
}

}  // namespace ddv::synth
