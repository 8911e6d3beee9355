#pragma once

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/record_map.h"
#include "driver/record_events.h"
#include "platform/byte_source.h"

namespace ddv::capture {

// The converter reading the take while it is recorded, on a thread of its own: the
// recorder feeds it the converter's samples as they come, and it runs a headless
// conversion through the conversion runner on them (answers scripted: read every record,
// keep going past a record bad in both copies, save nothing), listening to its record
// events for the record map. It is a guide to how the take goes; the take itself is
// read afterwards.
class LiveDecoding : private ByteSource, private RecordObserver {
 public:
  // Starts the conversion, with the templates from `templateFolder`.
  explicit LiveDecoding(std::filesystem::path templateFolder);
  ~LiveDecoding() override;
  LiveDecoding(const LiveDecoding&) = delete;
  LiveDecoding& operator=(const LiveDecoding&) = delete;

  // Hands over the samples (8-bit unsigned mono at 44,100 Hz) and empties `samples`.
  void feed(std::vector<std::uint8_t>& samples);
  // The take has ended: the conversion reads what is left and stops.
  void finish();

  RecordMap records() const;
  // Why the decoding stopped before the take did (the templates missing, say); empty
  // while it runs.
  std::string stopped() const;

 private:
  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override;
  void countRead(const CountRead& count) override;
  void copyRead(const CopyRead& copy) override;
  void run(std::filesystem::path templateFolder);

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> pending_;  // the recording's bytes not yet served, header first
  std::size_t served_ = 0;             // of pending_
  bool ended_ = false;
  bool running_ = true;
  // The byte number of the first byte of silence added after the take's last sample: a
  // copy that ends there or later was read from the silence and is not reported.
  std::int64_t paddingStart_ = INT64_MAX;
  std::string stopped_;
  RecordMap map_;
  std::thread thread_;
};

}  // namespace ddv::capture
