// Where the marks of a take lie on the tape, as a table: readings whose marks lie at known
// places (missed, false, shifted by a cut), and the slot each copy must get.
#include "rescue/alignment.h"

#include <gtest/gtest.h>

#include <map>

#include "rescue/evidence_fixture.h"

namespace ddv::rescue {
namespace {

using namespace fixture;

// Slot by the value of the copy there: the records' true bytes tell where each copy was put.
std::map<int, RecordBytes> slotsOf(const TakeLayout& layout, const LaidFile& file,
                                   const std::vector<Reading>& readings) {
  std::map<int, RecordBytes> slots;
  for (const auto& [m, slot] : file.slots) {
    const auto& [r, c] = layout.marks[static_cast<std::size_t>(m)].seen.front();
    slots[slot] = readings[static_cast<std::size_t>(r)].copies[static_cast<std::size_t>(c)].bytes;
  }
  return slots;
}

// Both slots of each of `records`: the record whose bytes each must hold.
std::map<int, int> bothCopies(std::initializer_list<int> records) {
  std::map<int, int> slots;
  for (const int r : records) slots[2 * (r - 1)] = slots[2 * (r - 1) + 1] = r;
  return slots;
}

struct Case {
  const char* name;
  std::vector<Reading> readings;
  std::map<int, int> wanted;  // slot: the record whose bytes it must hold (0: a false mark's)
  bool counted = true;
  bool doubtful = false;
};

TEST(Alignment, EveryCopyInItsSlot) {
  const std::vector<Case> cases = {
      {"a clean take", {marks(0, clean(3))}, {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},
      {"a missed mark leaves its slot empty, the rest in place",
       {marks(0, without(clean(3), {2}))},
       {{0, 1}, {1, 1}, {3, 2}, {4, 3}, {5, 3}}},
      {"the first copy missed: the rest placed from the count",
       {marks(0, without(clean(3), {0}))},
       {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},
      {"a false mark inside a copy, without a gap before it, lies nowhere",
       {marks(0, with(clean(3), {{2, value(9), false, 0.4, std::nullopt, 3}}))},
       {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},
      {"a cut of a fifth of a pitch inside record 2's first copy: the rest after it in place",
       {marks(0, with(clean(4), {{2, value(9), false}}), 4, std::nullopt, 2, 0.2)},
       {{0, 1}, {1, 1}, {2, 0}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}}},
      {"a cut that takes a copy and a half: the pairing of the copies after it tells",
       {marks(0, without(clean(5), {3, 4}), 5, std::nullopt, 5, 1.5)},
       {{0, 1}, {1, 1}, {2, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 5}}},
      {"readings of one take are one tape: each sees part, together every copy",
       {marks(0, without(clean(3), {1, 4})), marks(0, without(clean(3), {0, 3}))},
       {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},
      {"lone false marks where copies were missed (deep noise) leave the true copies' run "
       "within reach: the first on the grid of the copies after the gap, two more after it",
       {marks(0, with(without(clean(12), {6, 7, 8, 9, 10, 11}), {{3, value(9), true, 0.05},
                                                                 {4, value(9), true, 0.45},
                                                                 {5, value(9), true, 0.3}}))},
       bothCopies({1, 2, 3, 7, 8, 9, 10, 11, 12})},
      {"a reading that missed the count is placed by the one that read it",
       {marks(0, clean(3)), marks(0, without(clean(3), {0, 1, 2}), std::nullopt)},
       {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TakeLayout layout = layOutTake(c.readings, 0);
    ASSERT_EQ(layout.files.size(), 1u);
    const LaidFile& file = layout.files.front();
    EXPECT_EQ(file.count.has_value(), c.counted);
    EXPECT_EQ(!file.doubtful.empty(), c.doubtful);
    const std::map<int, RecordBytes> slots = slotsOf(layout, file, c.readings);
    EXPECT_EQ(slots.size(), c.wanted.size());
    for (const auto& [slot, record] : c.wanted) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      ASSERT_EQ(slots.count(slot), 1u);
      EXPECT_EQ(slots.at(slot), record == 0 ? value(9) : value(record));
    }
  }
}

TEST(Alignment, ACountIsTheMarkOneGapBeforeTheCopies) {
  // A glitch in the leader frames a mark with a leader before it and no copy where its
  // first copy would lie; the real count follows.
  Reading glitch = marks(0, clean(2), 2);
  CopySeen false_count = glitch.copies.front();
  false_count.where.startSample -= 0.7 * kPitch;
  false_count.where.endSample -= 0.7 * kPitch;
  false_count.countEnd -= 0.7 * kPitch;
  false_count.bytes[0] = false_count.bytes[1] = 0;
  glitch.copies.front().zerosBefore = 400;  // the rest of the leader after the glitch
  glitch.copies.insert(glitch.copies.begin(), false_count);
  const TakeLayout layout = layOutTake({glitch}, 0);
  ASSERT_EQ(layout.files.size(), 1u);
  ASSERT_TRUE(layout.files.front().count);
  EXPECT_EQ(*layout.files.front().count, 1);
  EXPECT_EQ(layout.files.front().slots.size(), 4u);
}

TEST(Alignment, AFalseMarkJustAfterTheCountLeavesTheCount) {
  // A reading of the raw signal frames hiss at the leader's end: a mark a cell after the
  // count, its two bytes unlike, that ends where the count's would within the grid's
  // tolerance. The count is the mark after the leader, whose bytes are alike.
  Reading raw = emptyReading(0);
  CopySeen hiss = marks(0, {}).copies.front();
  hiss.bytes[0] = 143;
  hiss.bytes[1] = 152;
  hiss.zerosBefore = 5;
  hiss.where.startSample += kCell;
  hiss.where.endSample += kCell;
  hiss.countEnd -= 0.2 * kCell;
  raw.copies.push_back(hiss);
  const std::vector<Reading> readings = {marks(0, clean(3)), raw};
  const TakeLayout layout = layOutTake(readings, 0);
  ASSERT_EQ(layout.files.size(), 1u);
  ASSERT_TRUE(layout.files.front().count);
  const TakeMark& count = layout.marks[static_cast<std::size_t>(*layout.files.front().count)];
  EXPECT_EQ(count.start, kCountStart);
  ASSERT_EQ(count.seen.size(), 1u);
  EXPECT_EQ(count.seen.front().first, 0);
  EXPECT_EQ(layout.files.front().slots.size(), 6u);
}

TEST(Alignment, ATakeThatStartsInsideAFileHoldsAFragment) {
  // No count: the copies are placed from the first, a record's first copy by their pairing.
  const TakeLayout layout = layOutTake({marks(0, without(clean(4), {0, 1, 2}), std::nullopt)}, 0);
  ASSERT_EQ(layout.files.size(), 1u);
  const LaidFile& file = layout.files.front();
  EXPECT_FALSE(file.count);
  ASSERT_EQ(file.slots.size(), 5u);
  EXPECT_EQ(file.slots.front().second, 1);  // record 2's second copy
  EXPECT_TRUE(file.endSeen);                // the take goes on long after it
}

TEST(Alignment, OnePassingMarkInHissIsNoFile) {
  const TakeLayout layout =
      layOutTake({marks(0, {{0, value(1), true, 0, std::nullopt, 2}}, std::nullopt)}, 0);
  EXPECT_TRUE(layout.files.empty());
}

}  // namespace
}  // namespace ddv::rescue
