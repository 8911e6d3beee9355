#include "rescue/soft_reading.h"

#include <cmath>
#include <optional>
#include <vector>

#include "platform/progress.h"
#include "prep/prep_error.h"
#include "prep/recording.h"
#include "receiver/receiver.h"
#include "rescue/side_framer.h"

namespace ddv::rescue {
namespace {

constexpr std::size_t kBlockFrames = 1 << 16;
// The receiver's cells follow each other a cell apart; further apart than this its clock
// lost its lock and found it again (a cut, a dropout, a gap): the stream broke.
constexpr double kBrokenCells = 2.5;
// The cell rate the receiver's clock starts from (ReceiverSettings).
constexpr double kCellsPerSecond = receiver::ReceiverSettings{}.cellsPerSecond;

// The receiver's soft bits into the framer, each as a bit that lasts until the next one
// starts (the last one as long as the one before it).
class Framing final : public receiver::SoftBitSink {
 public:
  Framing(double rate, std::vector<FramedMark>& marks)
      : broken_(static_cast<std::int64_t>(std::lround(kBrokenCells * rate / kCellsPerSecond))),
        framer_([&marks](const FramedMark& m) { marks.push_back(m); }, broken_),
        lastLength_(static_cast<std::int64_t>(std::lround(rate / kCellsPerSecond))) {}

  void take(std::span<const receiver::SoftBit> bits) override {
    for (const receiver::SoftBit& bit : bits) {
      if (held_) send(bit.at - held_->at);
      held_ = bit;
    }
  }
  void finish() {
    if (held_) send(lastLength_);
    held_.reset();
    framer_.finish();
  }

 private:
  void send(std::int64_t length) {
    // After a break the length is no cell's: the one before stands for it.
    if (length <= 0 || length > broken_) length = lastLength_;
    lastLength_ = length;
    const float llr = held_->llr;
    DecidedBit bit;
    bit.start = held_->at;
    bit.end = held_->at + length;
    bit.one = llr > 0;
    // How clearly: 1 - 2p, p the chance that the bit is wrong.
    bit.clarity = static_cast<float>(std::tanh(std::fabs(llr) / 2));
    framer_.softBit(bit, llr);
  }
  std::int64_t broken_;
  SideFramer framer_;
  std::optional<receiver::SoftBit> held_;
  std::int64_t lastLength_;
};

}  // namespace

Reading receiverReading(const TakeInfo& take, int takeIndex, const std::string& name,
                        std::atomic<double>* progress, const std::atomic<bool>* stop) {
  Reading reading;
  reading.take = takeIndex;
  reading.name = name;
  reading.sampleRate = take.sampleRate;
  reading.takeSamples = static_cast<double>(take.frames);
  std::vector<FramedMark> marks;
  try {
    prep::RecordingReader reader(take.path, true);
    const double rate = reader.rate();
    receiver::ReceiverSettings settings;
    settings.sampleRate = rate;
    Framing framing(rate, marks);
    receiver::Receiver rx(framing, settings);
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
      rx.push(std::span<const float>(mixed));
      done += got;
      if (progress != nullptr && take.frames > 0)
        *progress = std::min(1.0, static_cast<double>(done) / static_cast<double>(take.frames));
    }
    rx.finish();
    framing.finish();
    if (marks.empty()) reading.failure = "the receiver found no data mark in it";
    reading.nonFinite = reader.nonFinite();
    if (reader.damage()) {
      reading.damage = reader.damage()->words;
      reading.damagedAt = reader.damage()->seconds;
    }
  } catch (const prep::PrepError& e) {
    reading.failure = e.what();
  }
  const double rate = take.sampleRate;
  for (const FramedMark& mark : marks) {
    const auto a = static_cast<double>(mark.start), b = static_cast<double>(mark.end);
    reading.copies.push_back(
        copySeen(mark, Span{a, b, a / rate, b / rate}, static_cast<double>(mark.countEnd)));
  }
  return reading;
}

}  // namespace ddv::rescue
