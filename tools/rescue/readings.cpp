#include "rescue/readings.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "driver/headless_conversion.h"
#include "platform/input_file.h"
#include "platform/program_end.h"
#include "prep/prep_error.h"
#include "prep/wav_output.h"
#include "rescue/rescue_error.h"

namespace ddv::rescue {
namespace {

// The converter's input from a take being prepared: the 44-byte WAV header (its data
// size unknown, so that the scan reads as long as samples come), then the samples as prep
// makes them, through a buffer of bounded size: prep waits while the converter is behind.
class PreparedStream final : public ByteSource {
 public:
  static constexpr std::size_t kBuffer = 1 << 20;
  static constexpr std::uint8_t kCentre = 128;
  // Two of the input file's blocks: the last samples' block is completed, then one more.
  static constexpr std::size_t kSilenceAfter = 2 * InputFile::kBlockSize;

  PreparedStream() {
    auto put32 = [this](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) header_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::memcpy(header_.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    put32(4, 0xFFFFFFFF);
    put32(16, 16);
    header_[20] = 1;  // PCM
    header_[22] = 1;  // mono
    put32(24, prep::kOutputRate);
    put32(28, prep::kOutputRate);
    header_[32] = 1;  // bytes per frame
    header_[34] = 8;  // bits per sample
    std::memcpy(header_.data() + 36, "data", 4);
    put32(40, 0xFFFFFFFF);
  }

  // From prep's thread. Once the converter has stopped reading, samples are dropped.
  void push(const std::uint8_t* samples, std::size_t count) {
    std::unique_lock<std::mutex> held(lock_);
    while (count > 0) {
      changed_.wait(held, [&] { return closed_ || buffer_.size() < kBuffer; });
      if (closed_) return;
      const std::size_t n = std::min(count, kBuffer - buffer_.size());
      buffer_.insert(buffer_.end(), samples, samples + n);
      samples += n;
      count -= n;
      changed_.notify_all();
    }
  }
  // From prep's thread: no more samples.
  void end() {
    std::lock_guard<std::mutex> held(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  // From the converter's thread, once it has finished.
  void close() {
    std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
    buffer_.clear();
    changed_.notify_all();
  }

  // The input file asks for the bytes in order, each once. After the last sample comes
  // silence (the centre value, where bytes past an end would read as 0, a full swing), to
  // fill the input file's last block, and one block more; then the run is ended, as a
  // recording that has run out. The decoder makes bits of silence too: what it frames
  // there is none of the take's (see Collector).
  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override {
    std::size_t done = 0;
    while (offset + done < header_.size() && done < length) {
      into[done] = header_[offset + done];
      ++done;
    }
    if (done == length) return done;
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return ended_ || !buffer_.empty(); });
    if (buffer_.empty()) {
      if (silenceServed_ >= kSilenceAfter) {
        held.unlock();
        endProgram(kExitNothing, "the take ended");
      }
      const std::size_t n = std::min(length - done, kSilenceAfter - silenceServed_);
      std::fill_n(into + done, n, kCentre);
      silenceServed_ += n;
      return done + n;
    }
    const std::size_t n = std::min(length - done, buffer_.size());
    std::copy_n(buffer_.begin(), n, into + done);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    samples_ += n;
    changed_.notify_all();
    return done + n;
  }

  // The byte number of the last prepared sample served (the silence after it is ours).
  std::int64_t lastSample() const { return 44 + static_cast<std::int64_t>(samples_); }

 private:
  std::array<std::uint8_t, 44> header_{};
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::uint8_t> buffer_;
  bool ended_ = false;
  bool closed_ = false;
  std::size_t silenceServed_ = 0;
  std::uint64_t samples_ = 0;
};

// Byte numbers of the converter's input to the take's own timeline: the samples start at
// byte number 45; a prepared input maps back through prep's time map (its resampling and
// change of speed).
struct Timeline {
  double inputRate = 0;
  double takeRate = 0;
  const prep::Report* prepared = nullptr;

  double secondsAt(std::int64_t byteNumber) const {
    const auto sample = static_cast<double>(byteNumber - 45);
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

// Keeps what the framer saw; the positions are mapped once the reading is over, when a
// prepared take's time map is complete.
class Collector final : public RecordObserver {
 public:
  void countRead(const CountRead& count) override {
    if (!count_) count_ = count;  // only the tape file's own count
  }
  void copyRead(const CopyRead& copy) override { copies_.push_back(copy); }

  // `lastSample`: the byte number of the take's last sample; what ends after it was
  // framed from the silence that follows a prepared take.
  void into(Reading& reading, const Timeline& timeline, std::int64_t lastSample) const {
    if (count_ && count_->end <= lastSample) {
      reading.count = CountSeen{count_->first, count_->second,
                                timeline.span(count_->start, count_->end).endSample};
    }
    for (const CopyRead& copy : copies_) {
      if (copy.end > lastSample) continue;
      CopySeen seen;
      seen.record = copy.record;
      seen.copy = copy.copy;
      std::copy(copy.bytes.begin(), copy.bytes.end(), seen.bytes.begin());
      seen.checkRead = copy.checkRead;
      seen.checkComputed = copy.checkComputed;
      seen.where = timeline.span(copy.start, copy.end);
      reading.copies.push_back(seen);
    }
  }

 private:
  std::optional<CountRead> count_;
  std::vector<CopyRead> copies_;
};

// Readings without a person: every question has its answer. The count question takes the
// largest count, so that the reading goes on to the end of the take; two bad copies never
// stop it; nothing is saved.
HeadlessConversion headless(const std::filesystem::path& templateFolder, const std::string& name) {
  HeadlessConversion run;
  run.templateFolder = templateFolder;
  run.byQuestion = {{Question::RecordingName, name},
                    {Question::Waveform, "n"},
                    {Question::RecordCount, "255"},
                    {Question::TwoBadCopies, "Y"},
                    {Question::SaveName, ""}};
  return run;
}

// A conversion that met the error stop (a template or the take could not be read) is a
// failure of the rescue, not a reading that saw nothing.
void failIfBroken(const TakeInfo& take, const HeadlessResult& result) {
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
  return plans;
}

Reading runReading(const TakeInfo& take, int takeIndex, const ReadingPlan& plan,
                   const std::filesystem::path& templateFolder) {
  Reading reading;
  reading.take = takeIndex;
  reading.name = plan.name;
  reading.sampleRate = take.sampleRate;
  reading.takeSamples = static_cast<double>(take.frames);

  Collector collector;
  HeadlessConversion run = headless(templateFolder, std::filesystem::absolute(take.path).string());
  run.observer = &collector;
  if (plan.asRecorded) {
    failIfBroken(take, convertHeadless(run));
    collector.into(reading, Timeline{take.sampleRate, take.sampleRate, nullptr},
                   std::numeric_limits<std::int64_t>::max());
    return reading;
  }

  // Prep streams on a thread of its own into the converter's input.
  PreparedStream stream;
  prep::Report report;
  bool prepared = false;
  std::exception_ptr failure;
  std::thread prepThread([&] {
    prep::Progress silent;
    try {
      report = prep::prepareFile(
          take.path, plan.settings,
          [&stream](const std::uint8_t* samples, std::size_t count) {
            stream.push(samples, count);
          },
          silent);
      prepared = true;
    } catch (const prep::PrepError&) {
      // No signal in this reading: it sees nothing.
    } catch (...) {
      failure = std::current_exception();
    }
    stream.end();
  });
  run.recording = &stream;
  run.byQuestion[Question::RecordingName] = take.name + ".wav";
  const HeadlessResult result = convertHeadless(run);
  stream.close();
  prepThread.join();
  if (failure) std::rethrow_exception(failure);
  failIfBroken(take, result);
  if (prepared) {
    collector.into(reading, Timeline{prep::kOutputRate, take.sampleRate, &report},
                   stream.lastSample());
  }
  return reading;
}

}  // namespace ddv::rescue
