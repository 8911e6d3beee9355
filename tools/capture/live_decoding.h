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
// the side, going on past a record bad in both copies, nothing saved). Its bits are framed
// and laid out on the tape as rescue lays out a reading (rescue/side_framer.h,
// rescue/side.h), so that the files and records it shows are the ones rescue finds in that
// reading: a break in the signal costs no more than the copies it damaged, and a glitch in
// a leader makes no file. It is a guide to how the take goes; the take itself is read
// afterwards.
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
  void bitsDecided(std::span<const DecidedBit> bits) override;
  void run(const std::filesystem::path& templateFolder);

  SampleStream stream_;
  mutable std::mutex mutex_;  // guards what follows
  bool ended_ = false;
  std::string stopped_;
  rescue::BitCollector bits_;        // the bits framed, as the reading decides them
  double lastSample_ = 0;            // where the last bit decided ended
  mutable FilesRead files_;          // as laid out from the marks so far
  mutable std::size_t laidOut_ = 0;  // the marks they were laid out from
  std::thread thread_;
};

}  // namespace ddv::capture
