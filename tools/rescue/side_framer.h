#pragma once
// Frames a reading's bit stream the way the tape lays it out, keeping every way of reading
// it open.
//
// The converter's framer takes the 65 bytes after a data mark and only then hunts for the
// next mark, so one false mark (at a cut, in a dropout, in noise) hides the real marks of
// the copies after it until hunting happens to land in a gap; and it takes a mark for a
// tape file's count only after a leader of full length. Here every data mark (eight 1 bits
// after a 0 bit) is taken with the bytes that follow it, and hunting goes on right after
// the mark: which marks are the copies and counts of the tape is decided later, from
// where they lie and what they hold (rescue/alignment.h).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/tape_format.h"
#include "rescue/evidence.h"
#include "run/record_events.h"

namespace ddv::rescue {

// The bytes a copy holds after its data mark: 64 data bytes and the check byte.
inline constexpr int kMarkBytes = tape::kCheckBytePlace;

// How clearly a bit was decided, 0 (a tie) to 1, as a byte: 0 to 255.
std::uint8_t clarityByte(float clarity);

// A data mark found in the bit stream, with what follows it.
struct FramedMark {
  std::int64_t start = 0;     // the first sample of its first bit's window (byte number)
  std::int64_t end = 0;       // the sample that completed the last byte taken
  std::int64_t countEnd = 0;  // the sample that completed the second byte (0: none)
  int zerosBefore = 0;        // 0 bits in a row before it
  int bytes = 0;              // bytes taken after it: kMarkBytes, fewer where the stream broke
  std::array<std::uint8_t, kMarkBytes> value{};
  // Per byte: how clearly its least clear bit was decided, 0 (a tie) to 255.
  std::array<std::uint8_t, kMarkBytes> clarity{};
  // A soft reading's: every bit's log-likelihood ratio, in order (8 x bytes); else empty.
  std::vector<PackedLlr> llrs;
};

class SideFramer {
 public:
  using Found = std::function<void(const FramedMark&)>;
  // `found` is told every mark once its bytes are taken (or the stream broke), in the
  // order the marks began.
  explicit SideFramer(Found found) : found_(std::move(found)) {}

  // A soft bit (DecidedBit::soft) gives the marks it lies in its log-likelihood ratio; a
  // reading gives all its bits soft or none.
  void bit(const DecidedBit& bit);
  // The stream ended: the marks still open are told as far as they go.
  void finish();

 private:
  struct Open {
    FramedMark mark;
    int bits = 0;  // of the byte being gathered
    unsigned byte = 0;
    float leastClear = 1;
  };
  void breakStream();
  void flushDone();

  Found found_;
  std::vector<Open> open_;
  std::int64_t lastEnd_ = -1;
  std::int64_t markStart_ = 0;  // where the run of 1 bits now being counted began
  std::int64_t zeros_ = 0;      // 0 bits in a row before it
  int ones_ = 0;                // 1 bits in a row
  int weakOnes_ = 0;            // of them, soft bits read unclearly
};

// Frames a whole stream of bits at once (the fuzz target, and readings held in memory).
std::vector<FramedMark> frameBits(const std::vector<DecidedBit>& bits);

// A mark as evidence of the take (rescue/evidence.h): its bytes and check, how clearly each
// byte was read, its soft values, `where` it lies in the take, from its start to its end,
// and where its second byte ends, in the take's samples.
CopySeen copySeen(const FramedMark& mark, const Span& where, double countEnd);

}  // namespace ddv::rescue
