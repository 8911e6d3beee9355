#pragma once
// A reading's input as it is made: a recording being prepared (rescue) or recorded
// (capture) reaches a reading (reading.h) on another thread through this byte source,
// without a file between them.
//
//   SampleStream stream;                     // the reading's side: reading.source = &stream
//   stream.push(samples, n);                 // the maker's side, from its own thread
//   stream.end();                            // no more samples: the run reads on and ends
//   ...the conversion returns...; stream.close();
//
// The reading reads the 44-byte WAV header of an 8-bit mono 44,100 Hz recording whose
// data size is unknown (0xFFFFFFFF), so that it scans for as long as samples come, then the
// samples. After the last one comes silence (the centre value 128, where bytes past an
// end would read as 0, a full swing) to complete the input file's last block, and one
// block more; then the reading is ended as a recording that has run out. The decoder
// makes bits of silence too: a bit, record copy or count that ends after lastSample() was
// decided there and is none of the recording's.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

#include "formats/recording_format.h"
#include "platform/byte_source.h"
#include "run/record_events.h"

namespace ddv {

class SampleStream final : public ByteSource {
 public:
  // The most samples held for the converter: 1 MiB, 24 s of sound.
  static constexpr std::size_t kBuffer = 1 << 20;

  SampleStream();

  // The maker's side. push() waits while the buffer is full (the maker waits for the
  // converter); offer() never waits: it takes all or nothing and says which (a maker that
  // must not wait, such as a recorder, gives up on a converter that far behind). Once the
  // converter has closed, samples are dropped.
  void push(const std::uint8_t* samples, std::size_t count);
  bool offer(const std::uint8_t* samples, std::size_t count);
  // From now on push() never waits: every sample is held until it is read. For a maker
  // that runs on the converter's own thread, before it (no thread for the maker to be had).
  void holdAll();
  // No more samples.
  void end();
  // No more samples, and those not yet read are dropped: a maker that gives up (its work
  // called off) lets the run end at once.
  void abandon();

  // The converter's side, once its run is over.
  void close();
  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override;
  // The byte number of the last sample served (what follows is the silence); on the
  // converter's thread, or after its run.
  std::int64_t lastSample() const { return kHeaderBytes + static_cast<std::int64_t>(samples_); }

 private:
  std::array<std::uint8_t, kHeaderBytes> header_{};
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::uint8_t> buffer_;
  bool ended_ = false;
  bool closed_ = false;
  bool holdAll_ = false;
  std::size_t silenceServed_ = 0;
  std::uint64_t samples_ = 0;
};

// Passes a stream's record events on, leaving out a bit, count or copy that ends after the
// stream's last sample: it was decided from the silence that follows, and is none of the
// recording's. Told on the reading's thread, where lastSample() is current.
class WithinRecording final : public RecordObserver {
 public:
  WithinRecording(const SampleStream& stream, RecordObserver& next)
      : stream_(stream), next_(next) {}
  void countRead(const CountRead& count) override {
    if (count.end <= stream_.lastSample()) next_.countRead(count);
  }
  void copyRead(const CopyRead& copy) override {
    if (copy.end <= stream_.lastSample()) next_.copyRead(copy);
  }
  // Bits come in order: those within the recording are a leading part of the batch.
  void bitsDecided(std::span<const DecidedBit> bits) override {
    std::size_t within = 0;
    while (within < bits.size() && bits[within].end <= stream_.lastSample()) ++within;
    if (within > 0) next_.bitsDecided(bits.first(within));
  }

 private:
  const SampleStream& stream_;
  RecordObserver& next_;
};

}  // namespace ddv
