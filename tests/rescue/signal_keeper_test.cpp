// The signal kept under copies that fail, as a reading's converter reads it: the samples
// served through the keeper (or read from the recording file), the bits decided there.
#include "rescue/signal_keeper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace ddv::rescue {
namespace {

constexpr int kCell = 32;
constexpr int kCopyBits = 8 * (kMarkBytes + 1);

std::vector<std::uint8_t> someSamples(std::size_t n) {
  std::vector<std::uint8_t> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  return samples;
}

class Memory final : public ByteSource {
 public:
  explicit Memory(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, into);
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

DecidedBit bitAt(std::int64_t n) {
  DecidedBit bit;
  bit.start = 45 + n * kCell;
  bit.end = bit.start + kCell - 1;
  bit.one = n % 3 == 0;
  bit.clarity = static_cast<float>(n % 5) / 4;
  return bit;
}

// A copy's mark whose first bit is bit number `first`.
FramedMark markAt(std::int64_t first) {
  FramedMark mark;
  mark.start = bitAt(first).start;
  mark.end = bitAt(first + kCopyBits - 1).end;
  mark.bytes = kMarkBytes;
  return mark;
}

// Serves the input as the converter's input file asks for it (blocks of 64 KiB, in order)
// while the bits come, up to the bit `upTo`, keeping the marks that begin at `marks`.
void run(SignalKeeper& keeper, std::size_t bytes, std::int64_t upTo,
         const std::vector<std::int64_t>& marks) {
  std::vector<std::uint8_t> block(64 * 1024);
  std::uint64_t served = 0;
  for (std::int64_t n = 0; n <= upTo; ++n) {
    const DecidedBit bit = bitAt(n);
    while (served < static_cast<std::uint64_t>(bit.end) && served < bytes) {
      served += keeper.read(served, block.data(), block.size());
    }
    keeper.bit(bit);
    for (const std::int64_t first : marks)
      if (n == first + kCopyBits - 1) keeper.keep(markAt(first));
  }
}

void expectSignalOf(const CopySignal& signal, std::int64_t first,
                    const std::vector<std::uint8_t>& input) {
  ASSERT_EQ(signal.bits.size(), static_cast<std::size_t>(kCopyBits));
  const std::int64_t from = bitAt(first).start;
  for (int b = 0; b < kCopyBits; ++b) {
    const DecidedBit want = bitAt(first + b);
    EXPECT_EQ(signal.bits[static_cast<std::size_t>(b)].start, want.start - from);
    EXPECT_EQ(signal.bits[static_cast<std::size_t>(b)].end, want.end - from);
    EXPECT_EQ(signal.bits[static_cast<std::size_t>(b)].one, want.one);
    EXPECT_EQ(signal.bits[static_cast<std::size_t>(b)].clarity, clarityByte(want.clarity));
  }
  // Byte number n is the input's byte n - 1: from the mark's first sample to the last bit's.
  const std::int64_t to = bitAt(first + kCopyBits - 1).end;
  ASSERT_EQ(signal.samples.size(), static_cast<std::size_t>(to - from + 1));
  EXPECT_TRUE(std::equal(signal.samples.begin(), signal.samples.end(),
                         input.begin() + static_cast<std::ptrdiff_t>(from - 1)));
}

TEST(SignalKeeper, KeepsTheSamplesAndBitsUnderACopyAsTheConverterReadThem) {
  const std::vector<std::uint8_t> input = someSamples(2'000'000);
  Memory memory(input);
  SignalKeeper keeper(memory);
  run(keeper, input.size(), 5000, {1000, 3000});
  std::optional<CopySignal> first = keeper.take(markAt(1000).start);
  std::optional<CopySignal> second = keeper.take(markAt(3000).start);
  ASSERT_TRUE(first && second);
  expectSignalOf(*first, 1000, input);
  expectSignalOf(*second, 3000, input);
  // Taken once; a mark never kept gives nothing.
  EXPECT_FALSE(keeper.take(markAt(1000).start));
  EXPECT_FALSE(keeper.take(markAt(2000).start));
}

TEST(SignalKeeper, KeepsAtMostSoManyCopiesAReading) {
  const std::vector<std::uint8_t> input = someSamples(20'000'000);
  Memory memory(input);
  SignalKeeper keeper(memory);
  std::vector<std::int64_t> marks;
  for (std::int64_t m = 0; m < static_cast<std::int64_t>(SignalKeeper::kMostCopies) + 6; ++m)
    marks.push_back(m * 600);
  run(keeper, input.size(), marks.back() + kCopyBits, marks);
  std::size_t kept = 0;
  for (const std::int64_t m : marks) kept += keeper.take(markAt(m).start).has_value();
  EXPECT_EQ(kept, SignalKeeper::kMostCopies);
}

// The marks of a side as a reading frames them: per file, its count after a leader, then
// its copies at the tape's pitch (a copy's bits and its gap's), from bit `first` on.
struct Laid {
  std::vector<FramedMark> marks;
  std::vector<std::pair<int, int>> slots;  // per mark: (file, slot), slot -1 for the count
};
Laid laidOut(std::int64_t first, int files, int records, const std::set<int>& lost = {}) {
  constexpr std::int64_t kGapBits = 8 * tape::kCopyGapBytes;
  Laid laid;
  std::int64_t at = first;
  for (int f = 1; f <= files; ++f) {
    FramedMark count = markAt(at);
    count.zerosBefore = tape::kLeaderBits;
    laid.marks.push_back(count);
    laid.slots.emplace_back(f, -1);
    at += 8 * tape::kCountBytes + kGapBits;
    for (int slot = 0; slot < 2 * records; ++slot, at += kCopyBits + kGapBits) {
      if (lost.count(slot) != 0) continue;
      laid.marks.push_back(markAt(at));
      laid.slots.emplace_back(f, slot);
    }
    at += 4000;  // hiss, then the next file's leader
  }
  return laid;
}

// Bits up to the end of the last mark, each mark told when its last bit is: a count as a
// leader's, a copy as one that passes.
void runLaid(SignalKeeper& keeper, std::size_t bytes, const Laid& laid) {
  std::vector<std::uint8_t> block(64 * 1024);
  std::uint64_t served = 0;
  std::size_t next = 0;
  for (std::int64_t n = 0; next < laid.marks.size(); ++n) {
    const DecidedBit bit = bitAt(n);
    while (served < static_cast<std::uint64_t>(bit.end) && served < bytes)
      served += keeper.read(served, block.data(), block.size());
    keeper.bit(bit);
    while (next < laid.marks.size() && laid.marks[next].end <= bit.end) {
      if (laid.slots[next].second < 0) {
        keeper.leader(laid.marks[next]);
      } else {
        keeper.passed(laid.marks[next]);
      }
      ++next;
    }
  }
}

TEST(SignalKeeper, KeepsTheCopiesOfARecordAskedForThoughTheyPass) {
  // Record 3 of file 2 is slots 4 and 5: the copies within a slot of them are kept, of the
  // files up to the one after it; a copy lost before them moves no slot (the pitch tells).
  const std::vector<std::uint8_t> input = someSamples(3'000'000);
  for (const bool lostBefore : {false, true}) {
    Memory memory(input);
    SignalKeeper keeper(memory);
    keeper.ask({{2, 3}});
    const Laid laid = laidOut(100, 4, 5, lostBefore ? std::set<int>{1, 2} : std::set<int>{});
    runLaid(keeper, input.size(), laid);
    for (std::size_t m = 0; m < laid.marks.size(); ++m) {
      const auto [file, slot] = laid.slots[m];
      const bool want = slot >= 3 && slot <= 6 && file <= 3;
      const std::optional<CopySignal> kept = keeper.take(laid.marks[m].start);
      EXPECT_EQ(kept.has_value(), want) << "file " << file << ", slot " << slot;
      if (kept && slot == 4) expectSignalOf(*kept, (laid.marks[m].start - 45) / kCell, input);
    }
  }
  // Asked for nothing, it keeps no copy that passes.
  Memory memory(input);
  SignalKeeper keeper(memory);
  const Laid laid = laidOut(100, 2, 5);
  runLaid(keeper, input.size(), laid);
  for (const FramedMark& mark : laid.marks) EXPECT_FALSE(keeper.take(mark.start));
}

TEST(SignalKeeper, KeepsTheCopiesWhoseBitsComeLongAfterTheirSamples) {
  // As the second receiver serves it: the samples first, the bits 2048 cells later, and
  // the last cells before a gap between files only once the next file's come. The copy at
  // bit 1000 is told after the samples of a gap up to sample 1,000,000 were served; the one
  // at bit 35,000 lies after the gap; the one at bit 20,000 lies within the gap, whose
  // samples were not kept: it gives no signal rather than another place's samples.
  const std::vector<std::uint8_t> input = someSamples(1'300'000);
  SignalKeeper keeper;
  auto serveTo = [&, served = std::uint64_t{0}](std::uint64_t to) mutable {
    for (; served < to; served += 4096) {
      const std::size_t n = std::min<std::size_t>(4096, input.size() - served);
      keeper.serve(served, std::span(input).subspan(served, n));
    }
  };
  serveTo(1'000'000);
  for (std::int64_t n = 0; n <= 35'000 + kCopyBits; ++n) {
    const DecidedBit bit = bitAt(n);
    serveTo(std::max<std::uint64_t>(1'000'000, static_cast<std::uint64_t>(bit.end) + 100'000));
    keeper.bit(bit);
    for (const std::int64_t first : {1000, 20'000, 35'000})
      if (n == first + kCopyBits - 1) keeper.keep(markAt(first));
  }
  const std::optional<CopySignal> before = keeper.take(markAt(1000).start);
  const std::optional<CopySignal> after = keeper.take(markAt(35'000).start);
  ASSERT_TRUE(before && after);
  expectSignalOf(*before, 1000, input);
  expectSignalOf(*after, 35'000, input);
  EXPECT_FALSE(keeper.take(markAt(20'000).start));
}

TEST(SignalKeeper, ReadsATakeInTheConvertersFormFromItsFile) {
  const std::vector<std::uint8_t> input = someSamples(300'000);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("keeper-" + std::to_string(::getpid()) + ".wav");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()),
             static_cast<std::streamsize>(input.size()));
  SignalKeeper keeper(path.string());
  run(keeper, 0, 2000, {700});
  const std::optional<CopySignal> signal = keeper.take(markAt(700).start);
  ASSERT_TRUE(signal);
  expectSignalOf(*signal, 700, input);
  std::filesystem::remove(path);
  // A file that is gone gives no signal, and no error.
  SignalKeeper gone(path.string());
  run(gone, 0, 2000, {700});
  EXPECT_FALSE(gone.take(markAt(700).start));
}

}  // namespace
}  // namespace ddv::rescue
