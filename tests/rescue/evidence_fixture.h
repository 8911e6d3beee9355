#pragma once
// Evidence as the readings of a rescue give it, made to order for tests: takes whose
// copies lie at known places on the tape, labelled by a framer that pairs them by order.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "rescue/evidence.h"

namespace ddv::rescue::fixture {

// Copies start every kPitch samples; the first one gap after the record count.
inline constexpr double kPitch = 1000;
inline constexpr double kLength = 900;
inline constexpr double kCountEnd = 500;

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
};

// A record with one byte damaged, as noise damages a copy: it fails its check, while the
// check byte read is the record's own.
inline Copy noisy(int slot, int place) {
  RecordBytes bytes = value(slot / 2 + 1);
  bytes[static_cast<std::size_t>(place)] ^= 0x40;
  return {slot, bytes, false, 0, checkByteOf(value(slot / 2 + 1))};
}

// A reading whose framer labels its copies in order, as the framer does (so a missed
// copy shifts every label after it).
inline Reading reading(int take, std::vector<Copy> copies, std::optional<int> count = 3,
                       std::optional<int> secondCount = std::nullopt) {
  Reading r;
  r.take = take;
  r.name = "reading";
  r.sampleRate = 1000;
  r.takeSamples = 1e6;
  if (count) {
    CountSeen seen;
    seen.first = static_cast<std::uint8_t>(*count);
    seen.second = static_cast<std::uint8_t>(secondCount.value_or(*count));
    seen.startSample = kCountEnd - 100;
    seen.endSample = kCountEnd;
    seen.startSeconds = seen.startSample / r.sampleRate;
    r.count = seen;
    r.counts = {seen};
  }
  int label = 0;
  for (const Copy& c : copies) {
    CopySeen seen;
    seen.record = label / 2 + 1;
    seen.copy = label % 2 + 1;
    ++label;
    seen.bytes = c.bytes;
    seen.checkComputed = checkByteOf(c.bytes);
    seen.checkRead = c.checkRead.value_or(
        c.passes ? seen.checkComputed : static_cast<std::uint8_t>(seen.checkComputed + 1));
    seen.where.startSample = kCountEnd + (kPitch - kLength) + (c.slot + c.offset) * kPitch;
    seen.where.endSample = seen.where.startSample + kLength;
    seen.where.startSeconds = seen.where.startSample / r.sampleRate;
    seen.where.endSeconds = seen.where.endSample / r.sampleRate;
    r.copies.push_back(seen);
  }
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
