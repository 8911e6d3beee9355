#pragma once
// The signal under a copy that failed its check, as a reading's converter read it: what the
// page's close view of a damaged record draws (rescue/signal_keeper.h keeps it).

#include <cstdint>
#include <vector>

namespace ddv::rescue {

// A bit as the demodulator decided it, its window in samples from the signal's first.
struct KeptBit {
  std::int32_t start = 0;    // the first sample its window may hold
  std::int32_t end = 0;      // the sample whose window decided it
  std::uint8_t clarity = 0;  // 0 (a tie) to 255
  bool one = false;
};

// A record of the side, asked for by --close-view FILE.RECORD: file as the catalogue numbers
// it, record from 1.
struct RecordAddress {
  int file = 0;
  int record = 0;
  bool operator==(const RecordAddress&) const = default;
};

struct CopySignal {
  double startSample = 0;  // the copy's CopySeen::where.startSample: which copy it is
  double rate = 0;         // samples a second of the signal (the converter's input)
  // The converter's 8-bit input (128 the centre line) from the first sample of the data
  // mark's first bit to the one that decided the check byte's last.
  std::vector<std::uint8_t> samples;
  // Every bit there: the data mark's 8, then the 64 data bytes' and the check byte's.
  std::vector<KeptBit> bits;
};

}  // namespace ddv::rescue
