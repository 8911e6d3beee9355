#include "rescue/soft_reading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "formats/recording_format.h"
#include "platform/progress.h"
#include "prep/output_format.h"
#include "prep/prep_error.h"
#include "prep/recording.h"
#include "receiver/receiver.h"
#include "rescue/readings.h"
#include "rescue/signal_keeper.h"

namespace ddv::rescue {
namespace {

constexpr std::size_t kBlockFrames = 1 << 16;

// The receiver's soft bits in the shape every reading gives (run/record_events.h): decided
// bits with their log-likelihood ratios, each lasting until the next one starts (the last
// as long as the one before it), at byte numbers that count the take's own time at the
// converter's rate, as a prepared reading's do, so that the framer breaks the stream where
// it breaks a prepared reading's.
class SoftBits final : public receiver::SoftBitSink {
 public:
  SoftBits(double rate, BitCollector& collector)
      : scale_(prep::kOutputRate / rate), collector_(collector) {}

  void take(std::span<const receiver::SoftBit> bits) override {
    batch_.clear();
    for (const receiver::SoftBit& bit : bits) {
      if (held_) send(static_cast<double>(bit.at - held_->at));
      held_ = bit;
    }
    collector_.bits(batch_);
  }
  void finish() {
    batch_.clear();
    if (held_) send(-1);
    held_.reset();
    collector_.bits(batch_);
  }

 private:
  // One cell's length, in samples of the take: the one before stands for one that ends a
  // lock (the next cell lies beyond a break) or the last.
  void send(double length) {
    if (length > 0 && length * scale_ < kLongestCell) last_ = length;
    const double at = static_cast<double>(held_->at);
    DecidedBit bit;
    bit.start = kFirstSampleByte + std::llround(at * scale_);
    bit.end = kFirstSampleByte + std::llround((at + last_) * scale_);
    bit.one = held_->llr > 0;
    // How clearly: 1 - 2p, p the chance that the bit is wrong.
    bit.clarity = static_cast<float>(std::tanh(std::fabs(held_->llr) / 2));
    bit.llr = held_->llr;
    batch_.push_back(bit);
  }

  // Longer than any cell the receiver times (1.25 times the nominal 32 samples).
  static constexpr double kLongestCell = 48;
  const double scale_;  // the converter's samples per sample of the take
  BitCollector& collector_;
  std::optional<receiver::SoftBit> held_;
  double last_ = 32;
  std::vector<DecidedBit> batch_;
};

// The take's samples, their channels mixed, as the page draws a converter's input: 8-bit
// (128 the centre line) at the converter's rate, each block scaled to its own peak, served
// to `keeper` at the byte numbers the receiver's bits count.
class DrawnSignal {
 public:
  DrawnSignal(double rate, SignalKeeper& keeper)
      : scale_(prep::kOutputRate / rate), keeper_(keeper) {}
  void add(std::span<const float> samples) {
    float peak = 0;
    for (const float x : samples) peak = std::max(peak, std::fabs(x));
    const double gain = peak > 0 ? 120.0 / peak : 0;
    const auto first = static_cast<std::int64_t>(std::ceil(static_cast<double>(at_) * scale_));
    const auto end =
        static_cast<std::int64_t>(std::ceil(static_cast<double>(at_ + samples.size()) * scale_));
    bytes_.clear();
    for (std::int64_t j = first; j < end; ++j) {
      const auto t = std::clamp<std::int64_t>(
          std::llround(static_cast<double>(j) / scale_) - static_cast<std::int64_t>(at_), 0,
          static_cast<std::int64_t>(samples.size()) - 1);
      const double v = 128 + gain * samples[static_cast<std::size_t>(t)];
      bytes_.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
    }
    keeper_.serve(static_cast<std::uint64_t>(kFirstSampleByte - 1 + first), bytes_);
    at_ += samples.size();
  }

 private:
  const double scale_;
  SignalKeeper& keeper_;
  std::uint64_t at_ = 0;  // take samples served so far
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

Reading receiverReading(const TakeInfo& take, int takeIndex, const std::string& name,
                        const std::vector<RecordAddress>& closeViews, std::atomic<double>* progress,
                        const std::atomic<bool>* stop) {
  SignalKeeper keeper;
  keeper.ask(closeViews);
  BitCollector collector;
  collector.keepSignal(keeper);
  std::string failure, damage;
  double damagedAt = -1;
  std::size_t nonFinite = 0;
  try {
    prep::RecordingReader reader(take.path, true);
    receiver::ReceiverSettings settings;
    settings.sampleRate = reader.rate();
    SoftBits bits(reader.rate(), collector);
    DrawnSignal drawn(reader.rate(), keeper);
    receiver::Receiver rx(bits, settings);
    const std::size_t channels = std::max<std::size_t>(1, reader.channels());
    std::vector<float> frames, mixed;
    std::size_t done = 0;
    for (;;) {
      if (stop != nullptr && *stop) throw Cancelled();
      const std::size_t got = reader.read(frames, kBlockFrames);
      if (got == 0) break;
      mixed.resize(got);
      for (std::size_t f = 0; f < got; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += frames[f * channels + c];
        mixed[f] = sum / static_cast<float>(channels);
      }
      drawn.add(mixed);
      rx.push(std::span<const float>(mixed));
      done += got;
      if (progress != nullptr && take.frames > 0)
        *progress = std::min(1.0, static_cast<double>(done) / static_cast<double>(take.frames));
    }
    rx.finish();
    bits.finish();
    nonFinite = reader.nonFinite();
    if (reader.damage()) {
      damage = reader.damage()->words;
      damagedAt = reader.damage()->seconds;
    }
  } catch (const prep::PrepError& e) {
    failure = e.what();
  }
  Reading reading = collector.reading(takeIndex, name, take.sampleRate, take.frames);
  reading.nonFinite = nonFinite;
  reading.damage = damage;
  reading.damagedAt = damagedAt;
  reading.failure = failure;
  if (reading.failure.empty() && reading.copies.empty())
    reading.failure = "the receiver found no data mark in it";
  return reading;
}

}  // namespace ddv::rescue
