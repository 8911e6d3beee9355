#pragma once
// Evidence as the readings of a rescue give it, made to order for tests: copies at known
// places on the tape, as a whole reading's marks (for the alignment) or as the pieces of a
// tape file with their places found (for the merge).

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "rescue/evidence.h"

namespace ddv::rescue::fixture {

// A take at 44.1 kHz with bit cells of 32 samples: a copy is 528 cells, its gap 64.
inline constexpr double kRate = 44100;
inline constexpr double kCell = 32;
inline constexpr double kLength = 528 * kCell;
inline constexpr double kPitch = 592 * kCell;
inline constexpr double kCountStart = 200000;
inline constexpr double kCountEnd = kCountStart + 24 * kCell;

// The true bytes of a record, or a variant of them with `wrong` bytes changed.
inline RecordBytes value(int record, int wrong = 0) {
  RecordBytes bytes;
  for (int i = 0; i < kRecordBytes; ++i) bytes[i] = static_cast<std::uint8_t>(record * 7 + i * 3);
  for (int i = 0; i < wrong; ++i) bytes[i * 5 + 1] ^= 0x10;
  return bytes;
}

// Two bytes changed by +1 and -1: the check byte still passes.
inline RecordBytes cancelling(int record) {
  RecordBytes bytes = value(record);
  bytes[10] += 1;
  bytes[20] -= 1;
  return bytes;
}

struct Copy {
  int slot;  // on the tape: record 1 copy 1 is 0, record 1 copy 2 is 1, ...
  RecordBytes bytes;
  bool passes = true;
  double offset = 0;  // start away from the slot, in pitches
  // The check byte on the tape, when it is not simply the wrong one: a copy that fails by
  // its data carries its record's true check byte.
  std::optional<std::uint8_t> checkRead = std::nullopt;
  int zerosBefore = 64;  // its gap's
  int misread = -1;      // the byte decided unclearly, if any (the others clearly)
};

// A record with one byte damaged, as noise damages a copy: it fails its check, while the
// check byte read is the record's own.
inline Copy noisy(int slot, int place) {
  RecordBytes bytes = value(slot / 2 + 1);
  bytes[static_cast<std::size_t>(place)] ^= 0x40;
  return {slot, bytes, false, 0, checkByteOf(value(slot / 2 + 1)), 64, place};
}

inline CopySeen seenOf(const Copy& c, double shift) {
  CopySeen seen;
  seen.bytes = c.bytes;
  seen.checkComputed = checkByteOf(c.bytes);
  seen.checkRead = c.checkRead.value_or(
      c.passes ? seen.checkComputed : static_cast<std::uint8_t>(seen.checkComputed + 1));
  seen.zerosBefore = c.zerosBefore;
  seen.clarity.fill(100);
  if (c.misread >= 0) seen.clarity[static_cast<std::size_t>(c.misread)] = 20;
  seen.where.startSample = kCountEnd + (kPitch - kLength) + (c.slot + c.offset) * kPitch + shift;
  seen.where.endSample = seen.where.startSample + kLength;
  seen.where.startSeconds = seen.where.startSample / kRate;
  seen.where.endSeconds = seen.where.endSample / kRate;
  seen.countEnd = seen.where.startSample + 24 * kCell;
  return seen;
}

inline Reading emptyReading(int take) {
  Reading r;
  r.take = take;
  r.name = "reading";
  r.sampleRate = kRate;
  r.takeSamples = 4e7;
  r.copyPitch = kPitch;
  return r;
}

inline CountSeen countOf(int first, int second, double shift = 0) {
  CountSeen seen;
  seen.first = static_cast<std::uint8_t>(first);
  seen.second = static_cast<std::uint8_t>(second);
  seen.startSample = kCountStart + shift;
  seen.endSample = kCountEnd + shift;
  seen.startSeconds = seen.startSample / kRate;
  seen.zerosBefore = 6144;
  return seen;
}

// A piece of a tape file whose copies are placed: each at its slot.
inline Reading reading(int take, std::vector<Copy> copies, std::optional<int> count = 3,
                       std::optional<int> secondCount = std::nullopt) {
  Reading r = emptyReading(take);
  if (count) {
    r.count = countOf(*count, secondCount.value_or(*count));
    r.counts = {*r.count};
  }
  for (const Copy& c : copies) {
    CopySeen seen = seenOf(c, 0);
    seen.record = c.slot / 2 + 1;
    seen.copy = c.slot % 2 + 1;
    r.copies.push_back(seen);
  }
  return r;
}

// A whole reading as its framer gives it: every mark in the order they lie, the count's
// among them (its two bytes first, then what its framer took after it), none placed. The
// copies from slot `cutAt` on lie `cut` pitches earlier (samples lost in a cut).
inline Reading marks(int take, std::vector<Copy> copies, std::optional<int> count = 3,
                     std::optional<int> secondCount = std::nullopt, int cutAt = 1 << 20,
                     double cut = 0) {
  Reading r = emptyReading(take);
  if (count) {
    CopySeen mark;
    mark.bytes = value(99);
    mark.bytes[0] = static_cast<std::uint8_t>(*count);
    mark.bytes[1] = static_cast<std::uint8_t>(secondCount.value_or(*count));
    mark.checkComputed = checkByteOf(mark.bytes);
    mark.checkRead = static_cast<std::uint8_t>(mark.checkComputed + 1);
    mark.zerosBefore = 6144;
    mark.where.startSample = kCountStart;
    mark.where.endSample = kCountStart + kLength;
    mark.where.startSeconds = kCountStart / kRate;
    mark.where.endSeconds = mark.where.endSample / kRate;
    mark.countEnd = kCountEnd;
    r.copies.push_back(mark);
  }
  for (const Copy& c : copies) r.copies.push_back(seenOf(c, c.slot >= cutAt ? -cut * kPitch : 0));
  std::stable_sort(r.copies.begin(), r.copies.end(), [](const CopySeen& a, const CopySeen& b) {
    return a.where.startSample < b.where.startSample;
  });
  return r;
}

inline std::vector<Copy> clean(int records) {
  std::vector<Copy> copies;
  for (int slot = 0; slot < 2 * records; ++slot) copies.push_back({slot, value(slot / 2 + 1)});
  return copies;
}

inline std::vector<Copy> without(std::vector<Copy> copies, std::initializer_list<int> slots) {
  std::erase_if(copies, [&](const Copy& c) {
    return std::find(slots.begin(), slots.end(), c.slot) != slots.end();
  });
  return copies;
}

inline std::vector<Copy> with(std::vector<Copy> copies, std::initializer_list<Copy> replacements) {
  for (const Copy& r : replacements) {
    auto it =
        std::find_if(copies.begin(), copies.end(), [&](const Copy& c) { return c.slot == r.slot; });
    if (it != copies.end() && r.offset == 0) {
      *it = r;
    } else {
      copies.insert(std::upper_bound(copies.begin(), copies.end(), r,
                                     [](const Copy& a, const Copy& b) {
                                       return a.slot + a.offset < b.slot + b.offset;
                                     }),
                    r);
    }
  }
  return copies;
}

}  // namespace ddv::rescue::fixture
