#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/record_map.h"
#include "reading/sample_stream.h"
#include "rescue/readings.h"
#include "run/record_events.h"

namespace ddv::capture {

// The engine reading the take while it is recorded, on a thread of its own: the recorder
// feeds it the converter's samples as they come, through a sample stream, and it runs a
// reading of the whole recording (reading/reading.h: every record of every tape file on
// the side, going on past a record bad in both copies, nothing saved), listening to its
// record events for the record map of each file. It is a guide to how the take goes; the
// take itself is read afterwards.
class LiveDecoding : private RecordObserver {
 public:
  // Starts the reading, with the templates from `templateFolder`.
  explicit LiveDecoding(std::filesystem::path templateFolder);
  ~LiveDecoding() override;
  LiveDecoding(const LiveDecoding&) = delete;
  LiveDecoding& operator=(const LiveDecoding&) = delete;

  // Hands over the samples (8-bit unsigned mono at 44,100 Hz) and empties `samples`.
  void feed(std::vector<std::uint8_t>& samples);
  // The take has ended: the reading reads what is left and stops.
  void finish();

  // The tape files read so far, in order.
  FilesRead records() const;
  // What it read, framed as the rescue frames a reading, for the rescue on stop: valid
  // once finish() has returned.
  rescue::BitCollector& bits() { return bits_; }
  // Why the decoding stopped before the take did (the templates missing, say); empty
  // while it runs.
  std::string stopped() const;

 private:
  void countRead(const CountRead& count) override;
  void copyRead(const CopyRead& copy) override;
  void bitsDecided(std::span<const DecidedBit> bits) override { bits_.bits(bits); }
  void run(const std::filesystem::path& templateFolder);

  SampleStream stream_;
  mutable std::mutex mutex_;  // guards what follows
  bool ended_ = false;
  std::string stopped_;
  FilesRead files_;
  RecordReads reads_;          // the verdicts behind the last file's map
  rescue::BitCollector bits_;  // written by the reading's thread alone
  std::thread thread_;
};

}  // namespace ddv::capture
