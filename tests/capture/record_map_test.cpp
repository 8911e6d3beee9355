/*
 * Checks the sentences made from a RecordMap: where a take broke off, and the progress line of
 * each tape file. The maps are filled in by hand, without any decoding, so every combination of
 * verdicts, count and flags can be set directly.
 */
#include "capture/record_map.h"

#include <gtest/gtest.h>

namespace ddv::capture {
namespace {

// One letter per verdict, so that a list of reads looks like the tape: {f, f, s, o} is four
// records with the last not yet read.
constexpr RecordRead o = RecordRead::NotYet;
constexpr RecordRead f = RecordRead::FirstCopy;
constexpr RecordRead s = RecordRead::SecondCopy;
constexpr RecordRead x = RecordRead::BothFailed;

TEST(RecordMap, SaysWhereATakeEnded) {
  struct Case {
    std::vector<RecordRead> reads;
    const char* expected;
  };
  const Case cases[] = {
      {{f, f, s, o, o, o}, "after record 3: records 4 to 6 were not recorded"},
      {{f, f, f, f, f, o}, "after record 5: record 6 was not recorded"},
      {{o, o, o}, "before record 1: records 1 to 3 were not recorded"},
      {{o}, "before record 1: record 1 was not recorded"},
      // A record missed on the way is not where the take ended: the last one read is.
      {{f, o, x, o, o}, "after record 3: records 4 and 5 were not recorded"},
      {{f, f, x}, ""},  // every record has a verdict
  };
  for (const Case& c : cases) {
    RecordMap map;
    map.countKnown = true;
    // The count follows the list, so each case is a map with one verdict slot per record.
    map.count = static_cast<int>(c.reads.size());
    map.reads = c.reads;
    EXPECT_EQ(whereTakeEnded(map), c.expected) << c.expected;
  }
  EXPECT_EQ(whereTakeEnded(RecordMap{}), "");  // no count read: nothing to say
  RecordMap finished;
  finished.countKnown = true;
  finished.finished = true;  // a count of 0
  EXPECT_EQ(whereTakeEnded(finished), "");
}

TEST(RecordMap, ALineForEachFileSaysHowItIsRead) {
  RecordMap map;
  map.countKnown = true;
  map.count = 4;
  map.reads = {f, s, x, o};
  // A record bad in both copies counts as read: f, s and x make 3 of 4, and only o is left out.
  EXPECT_EQ(fileLine(map, 2),
            "File 2: 3 of 4 records read, 1 from the second copy, 1 bad in both copies");
  map.reads = {f, f, f, f};
  map.finished = true;
  // The count stays 4 from above. A finished map whose count was not read from the tape is what
  // marks a fragment.
  map.countKnown = false;
  EXPECT_EQ(fileLine(map, 1),
            "File 1: 4 of 4 records read; complete (a fragment: the take began inside it)");
  EXPECT_EQ(fileLines({}), std::vector<std::string>{"Files: waiting for the first tape file"});
}

}  // namespace
}  // namespace ddv::capture
