#pragma once
// The readings of a take: each decodes the take once with the converter's own core,
// headless, and collects what its framer saw. They differ in how the take is turned into
// the converter's 8-bit mono input: as it is (when it already is), through prep with its
// defaults, each channel alone, the mix and the difference, without the rebuild, and
// with other low-pass settings.

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "prep/prepare_file.h"
#include "prep/tape_gate.h"
#include "rescue/copy_signal.h"
#include "rescue/evidence.h"
#include "rescue/take.h"
#include "run/record_events.h"

namespace ddv::rescue {

class SignalKeeper;

struct ReadingPlan {
  std::string name;         // as the report and the record lines name it
  bool asRecorded = false;  // the take itself, unprepared
  bool receiver = false;    // the second receiver on the take's samples (rescue/soft_reading.h)
  bool keepPulses = false;  // a prepared reading keeps its pulse image (Reading::pulseImage)
  // The records whose copies' signal it keeps, passing or not (rescue/signal_keeper.h).
  std::vector<RecordAddress> closeViews;
  prep::Settings settings;
};

// The readings tried first: the take as it is (when the converter can read it) and prep's
// default. Most tapes are read completely by these.
std::vector<ReadingPlan> firstReadings(const TakeInfo& take);

// The readings tried when the first ones leave a record unconfirmed; the second
// receiver's is the last of them.
std::vector<ReadingPlan> moreReadings(const TakeInfo& take);
// The second receiver's reading alone.
ReadingPlan receiverPlan();

// Frames the decided bits of a conversion run elsewhere (the recorder's live decoding, its
// take rescued when it stops) as a reading frames its own: the bits in as they come, kept
// as the copies they make, and at the end the reading, its byte numbers mapped to the
// take's timeline through `timeMap` (the preparation that made the converter's samples).
class BitCollector {
 public:
  BitCollector();
  ~BitCollector();
  BitCollector(const BitCollector&) = delete;
  BitCollector& operator=(const BitCollector&) = delete;

  // Keeps the signal under the copies that fail, for the page (rescue/signal_keeper.h).
  void keepSignal(SignalKeeper& keeper);
  void bits(std::span<const DecidedBit> bits);
  // The marks framed so far; and as a reading of take 0 in the bits' own timeline (byte
  // numbers of samples at `rate`, `samples` long so far), those still being filled left out.
  std::size_t marks() const;
  Reading soFar(const std::string& name, double rate, double samples) const;
  // Of take number `takeIndex`, at `rate`, `frames` long.
  Reading reading(int takeIndex, const std::string& name, double rate, std::uint64_t frames,
                  const prep::TimeMap& timeMap);
  // The same when the bits' byte numbers count the take's own time at the converter's rate
  // (prep::kOutputRate), as the second receiver gives them (rescue/soft_reading.h).
  Reading reading(int takeIndex, const std::string& name, double rate, std::uint64_t frames);

 private:
  std::unique_ptr<struct BitFraming> framing_;
};

// Runs one reading of take number `takeIndex`, with the bit templates from
// `templateFolder`. A reading that finds no signal yields no copies; it is no failure.
// `progress`, when given, follows how far a prepared reading has come (0 to 1). Once
// `stop` is set, a prepared reading ends its prep within a block of the take, its
// converter run once it has read what was made, and throws Cancelled (platform/progress.h).
// Throws CannotStartReading when no thread can be made for its prep; `inTurn` makes none:
// prep runs first, what it makes held in memory (1 byte a sample at 44.1 kHz), then the
// converter reads it, the same bytes. `failedCopy`, when given, is set as soon as the
// reading takes a copy that fails its check.
Reading runReading(const TakeInfo& take, int takeIndex, const ReadingPlan& plan,
                   const std::filesystem::path& templateFolder,
                   std::atomic<double>* progress = nullptr, const std::atomic<bool>* stop = nullptr,
                   std::atomic<bool>* failedCopy = nullptr, bool inTurn = false);

}  // namespace ddv::rescue
