#include "rescue/readings.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/program_end.h"
#include "platform/progress.h"
#include "prep/prep_error.h"
#include "prep/wav_output.h"
#include "reading/reading.h"
#include "reading/sample_stream.h"
#include "rescue/pulse_tap.h"
#include "rescue/rescue_error.h"
#include "rescue/side_framer.h"
#include "rescue/signal_keeper.h"
#include "rescue/soft_reading.h"

namespace ddv::rescue {
namespace {

// The 0 bits before a copy's mark: its gap of zero bytes, less what a noisy gap loses.

// Byte numbers of the reading's input to the take's own timeline: the samples start at
// byte number 45; a prepared input maps back through prep's time map (its resampling and
// change of speed).
struct Timeline {
  double inputRate = 0;
  double takeRate = 0;
  const prep::Report* prepared = nullptr;

  double secondsAt(std::int64_t byteNumber) const {
    const auto sample = static_cast<double>(byteNumber - kFirstSampleByte);
    return prepared ? prepared->inputSeconds(sample) : sample / inputRate;
  }
  Span span(std::int64_t start, std::int64_t end) const {
    Span s;
    s.startSeconds = secondsAt(start);
    s.endSeconds = secondsAt(end);
    s.startSample = s.startSeconds * takeRate;
    s.endSample = s.endSeconds * takeRate;
    return s;
  }
};

// Frames the reading's bit stream as it comes (rescue/side_framer.h) and keeps every mark;
// the positions are mapped once the reading is over, when a prepared take's time map is
// complete.
class Collector final : public RecordObserver {
 public:
  explicit Collector(std::atomic<bool>* failedCopy)
      : failedCopy_(failedCopy), framer_([this](const FramedMark& m) { found(m); }) {}
  // Keeps the signal under the copies that fail, for the page.
  void keepSignal(SignalKeeper& keeper) { signal_ = &keeper; }
  void bitsDecided(std::span<const DecidedBit> bits) override {
    for (const DecidedBit& bit : bits) {
      if (signal_ != nullptr) signal_->bit(bit);
      framer_.bit(bit);
    }
  }

  // The marks framed so far (those still being filled wait), into a reading.
  void soFar(Reading& reading, const Timeline& timeline) const {
    for (const FramedMark& mark : marks_) {
      reading.copies.push_back(copySeen(mark, timeline.span(mark.start, mark.end),
                                        timeline.span(mark.countEnd, mark.countEnd).startSample));
    }
  }
  std::size_t marks() const { return marks_.size(); }
  // Every mark, once the bits have ended.
  void into(Reading& reading, const Timeline& timeline) {
    framer_.finish();
    const std::size_t first = reading.copies.size();
    soFar(reading, timeline);
    if (signal_ == nullptr) return;
    reading.flutter = signal_->flutter();
    for (std::size_t m = 0; m < marks_.size(); ++m) {
      if (std::optional<CopySignal> kept = signal_->take(marks_[m].start)) {
        kept->startSample = reading.copies[first + m].where.startSample;
        kept->rate = timeline.inputRate;
        reading.signals.push_back(std::move(*kept));
      }
    }
  }

 private:
  void found(const FramedMark& mark) {
    if (signal_ != nullptr && mark.zerosBefore >= tape::kLeaderBits) signal_->leader(mark);
    // A copy's mark (a gap before it, not a leader) with a whole copy after it that fails
    // its check: the take is not read cleanly, and the other readings may help.
    const bool copyMark = mark.bytes == kMarkBytes && mark.zerosBefore >= kGapZeros &&
                          mark.zerosBefore < tape::kLeaderBits;
    if (copyMark &&
        checkByteOf(std::span(mark.value).first(kRecordBytes)) != mark.value[kRecordBytes]) {
      if (failedCopy_ != nullptr) *failedCopy_ = true;
      if (signal_ != nullptr) signal_->keep(mark);
    } else if (copyMark && signal_ != nullptr) {
      signal_->passed(mark);
    }
    marks_.push_back(mark);
  }

  std::atomic<bool>* failedCopy_;
  SignalKeeper* signal_ = nullptr;
  SideFramer framer_;
  std::vector<FramedMark> marks_;
};

// A reading that met the error stop (a template or the take could not be read) is a
// failure of the rescue, not a reading that saw nothing.
void failIfBroken(const TakeInfo& take, const ReadingResult& result) {
  if (result.end.status == kExitError) throw RescueError(take.path + ": " + result.end.message);
}

ReadingPlan plan(std::string name, prep::Settings settings) {
  ReadingPlan p;
  p.name = std::move(name);
  p.settings = settings;
  return p;
}

}  // namespace

std::vector<ReadingPlan> firstReadings(const TakeInfo& take) {
  std::vector<ReadingPlan> plans;
  if (take.converterReady) {
    ReadingPlan asIs;
    asIs.name = "as recorded";
    asIs.asRecorded = true;
    plans.push_back(asIs);
  }
  plans.push_back(plan("prepared", {}));
  return plans;
}

std::vector<ReadingPlan> moreReadings(const TakeInfo& take) {
  std::vector<ReadingPlan> plans;
  if (take.channels > 1) {
    for (int c = 0; c < take.channels && c < 2; ++c) {
      prep::Settings one;
      one.choice = prep::ChannelChoice::kNamed;
      one.channel = static_cast<std::size_t>(c);
      plans.push_back(plan(c == 0 ? "left channel" : "right channel", one));
    }
    prep::Settings mix;
    mix.choice = prep::ChannelChoice::kMix;
    plans.push_back(plan("mix", mix));
    prep::Settings difference;
    difference.choice = prep::ChannelChoice::kDifference;
    plans.push_back(plan("difference", difference));
  }
  prep::Settings filtered;
  filtered.mode = prep::Mode::kFiltered;
  plans.push_back(plan("no rebuild", filtered));
  for (double hz : {1000.0, 2000.0}) {
    prep::Settings lowPass;
    lowPass.lowPassHz = hz;
    plans.push_back(plan("low-pass " + std::to_string(static_cast<int>(hz)) + " Hz", lowPass));
  }
  plans.push_back(receiverPlan());
  return plans;
}

ReadingPlan receiverPlan() {
  ReadingPlan soft;
  soft.name = "receiver";
  soft.receiver = true;
  return soft;
}

// The collector of a reading, for a conversion run elsewhere.
struct BitFraming {
  Collector collector{nullptr};
};

BitCollector::BitCollector() : framing_(std::make_unique<BitFraming>()) {}
BitCollector::~BitCollector() = default;

void BitCollector::keepSignal(SignalKeeper& keeper) { framing_->collector.keepSignal(keeper); }

void BitCollector::bits(std::span<const DecidedBit> bits) { framing_->collector.bitsDecided(bits); }

std::size_t BitCollector::marks() const { return framing_->collector.marks(); }

Reading BitCollector::soFar(const std::string& name, double rate, double samples) const {
  Reading reading;
  reading.name = name;
  reading.sampleRate = rate;
  reading.takeSamples = samples;
  framing_->collector.soFar(reading, Timeline{rate, rate, nullptr});
  return reading;
}

namespace {

Reading readingOf(int takeIndex, const std::string& name, double rate, std::uint64_t frames) {
  Reading reading;
  reading.take = takeIndex;
  reading.name = name;
  reading.sampleRate = rate;
  reading.takeSamples = static_cast<double>(frames);
  return reading;
}

}  // namespace

Reading BitCollector::reading(int takeIndex, const std::string& name, double rate,
                              std::uint64_t frames, const prep::TimeMap& timeMap) {
  Reading reading = readingOf(takeIndex, name, rate, frames);
  prep::Report mapped;
  mapped.timeMap = timeMap;
  framing_->collector.into(reading, Timeline{prep::kOutputRate, rate, &mapped});
  return reading;
}

Reading BitCollector::reading(int takeIndex, const std::string& name, double rate,
                              std::uint64_t frames) {
  Reading reading = readingOf(takeIndex, name, rate, frames);
  framing_->collector.into(reading, Timeline{prep::kOutputRate, rate, nullptr});
  return reading;
}

Reading runReading(const TakeInfo& take, int takeIndex, const ReadingPlan& plan,
                   const std::filesystem::path& templateFolder, std::atomic<double>* progress,
                   const std::atomic<bool>* stop, std::atomic<bool>* failedCopy, bool inTurn) {
  if (stop != nullptr && *stop) throw Cancelled();
  if (plan.receiver)
    return receiverReading(take, takeIndex, plan.name, plan.closeViews, progress, stop);
  Reading reading;
  reading.take = takeIndex;
  reading.name = plan.name;
  reading.sampleRate = take.sampleRate;
  reading.takeSamples = static_cast<double>(take.frames);

  Collector collector(failedCopy);
  ReadingRequest run;
  run.templateFolder = templateFolder;
  run.observer = &collector;
  if (plan.asRecorded) {
    SignalKeeper signal(take.path);
    signal.ask(plan.closeViews);
    collector.keepSignal(signal);
    run.recording = std::filesystem::absolute(take.path).string();
    failIfBroken(take, readRecording(run));
    collector.into(reading, Timeline{take.sampleRate, take.sampleRate, nullptr});
    return reading;
  }

  // Prep streams on a thread of its own into the reading's input.
  SampleStream stream;
  SignalKeeper signal(stream);  // the reading reads the stream through it
  signal.ask(plan.closeViews);
  collector.keepSignal(signal);
  PulseTap pulses;  // the edges of what the reading reads, for the take's pulse image
  prep::Report report;
  bool prepared = false;
  bool cancelled = false;
  std::exception_ptr failure;
  std::string prepFailure;
  auto prepare = [&] {
    // Prep reports every block it reads, in both its passes: there it stops when called off.
    Progress silent;
    silent.stopWhen(stop);
    // How far the reading has come: prep's output against the take's length.
    const double expected = take.seconds() * prep::kOutputRate;
    double made = 0;
    try {
      report = prep::prepareFile(
          take.path, plan.settings,
          [&](const std::uint8_t* samples, std::size_t count) {
            if (stop != nullptr && *stop) throw Cancelled();
            stream.push(samples, count);
            if (plan.keepPulses) pulses.push(samples, count);
            made += static_cast<double>(count);
            if (progress != nullptr && expected > 0) *progress = std::min(1.0, made / expected);
          },
          silent, true);
      prepared = true;
    } catch (const Cancelled&) {
      // The reading need not read what was made: it reads the silence after, and ends.
      cancelled = true;
      stream.abandon();
    } catch (const prep::PrepError& e) {
      // No signal in this reading, or no take to read: it sees nothing, and says why.
      prepFailure = e.what();
    } catch (...) {
      failure = std::current_exception();
    }
    stream.end();
  };
  std::thread prepThread;
  if (inTurn) {
    stream.holdAll();
    prepare();
  } else {
    try {
      prepThread = std::thread(prepare);
    } catch (const std::system_error& e) {
      throw CannotStartReading(take.path + ": cannot start a reading (" + e.what() +
                               "); fewer jobs (-j) may help");
    }
  }
  // What the framer makes of the silence after a prepared take is none of the take's.
  WithinRecording withinTake(stream, collector);
  run.observer = &withinTake;
  run.recording = take.name;
  run.source = &signal;
  const ReadingResult result = readRecording(run);
  stream.close();
  if (prepThread.joinable()) prepThread.join();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) throw Cancelled();
  failIfBroken(take, result);
  if (prepared) {
    collector.into(reading, Timeline{prep::kOutputRate, take.sampleRate, &report});
    for (const auto& [first, last] : report.tapeSeconds) {
      reading.tape.push_back({first * take.sampleRate, last * take.sampleRate, first, last});
    }
    if (auto image = pulses.image(
            [&](double sample) { return report.inputSeconds(sample) * take.sampleRate; },
            static_cast<std::uint32_t>(take.sampleRate), take.frames);
        !image.empty())
      reading.pulseImage = std::make_shared<const std::vector<std::uint8_t>>(std::move(image));
    reading.channel = report.taken;
    for (const prep::Report::Candidate& c : report.candidates)
      if (c.key == report.taken) reading.channel = c.name;
    reading.polarity = report.polarity;
    reading.peaks = report.envelope.peaks;
    reading.secondsPerPeak = report.envelope.framesPerPeak / take.sampleRate;
    reading.nonFinite = report.nonFiniteSamples;
    if (report.damage) {
      reading.damage = report.damage->words;
      reading.damagedAt = report.damage->seconds;
    }
  }
  reading.failure = prepFailure;
  return reading;
}

}  // namespace ddv::rescue
