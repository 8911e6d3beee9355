#include "rescue/readings.h"

#include <algorithm>
#include <cstring>

#include "driver/headless_conversion.h"
#include "prep/prep_error.h"
#include "prep/recording.h"
#include "prep/wav_output.h"
#include "rescue/rescue_error.h"

namespace ddv::rescue {
namespace {

// The converter's input from a prepared take held in memory: the canonical 44-byte WAV
// header, then the samples.
class PreparedSource final : public ByteSource {
 public:
  explicit PreparedSource(std::vector<std::uint8_t> samples) : samples_(std::move(samples)) {
    const auto size = static_cast<std::uint32_t>(samples_.size());
    auto put32 = [this](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) header_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::memcpy(header_.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
    put32(4, 36 + size);
    put32(16, 16);
    header_[20] = 1;  // PCM
    header_[22] = 1;  // mono
    put32(24, prep::kOutputRate);
    put32(28, prep::kOutputRate);
    header_[32] = 1;  // bytes per frame
    header_[34] = 8;  // bits per sample
    std::memcpy(header_.data() + 36, "data", 4);
    put32(40, size);
  }

  std::size_t read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override {
    std::size_t done = 0;
    while (done < length) {
      const std::uint64_t at = offset + done;
      if (at < header_.size()) {
        into[done++] = header_[at];
      } else if (at - header_.size() < samples_.size()) {
        const std::size_t from = at - header_.size();
        const std::size_t n = std::min(length - done, samples_.size() - from);
        std::memcpy(into + done, samples_.data() + from, n);
        done += n;
      } else {
        break;
      }
    }
    return done;
  }

 private:
  std::array<std::uint8_t, 44> header_{};
  std::vector<std::uint8_t> samples_;
};

// Byte numbers of the converter's input to the take's own timeline: the samples start at
// byte number 45; a prepared input runs at 44,100 Hz, stretched by `timeScale`.
struct Timeline {
  double inputRate = 0;
  double takeRate = 0;
  const prep::Report* prepared = nullptr;  // its time map, when the samples were prepared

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

// Collects what the framer saw into the reading's evidence.
class Collector final : public RecordObserver {
 public:
  Collector(Reading& reading, const Timeline& timeline) : reading_(reading), timeline_(timeline) {}

  void countRead(const CountRead& count) override {
    if (reading_.count) return;  // only the tape file's own count; later ones are noise
    reading_.count =
        CountSeen{count.first, count.second, timeline_.span(count.start, count.end).endSample};
  }

  void copyRead(const CopyRead& copy) override {
    CopySeen seen;
    seen.record = copy.record;
    seen.copy = copy.copy;
    std::copy(copy.bytes.begin(), copy.bytes.end(), seen.bytes.begin());
    seen.checkRead = copy.checkRead;
    seen.checkComputed = copy.checkComputed;
    seen.where = timeline_.span(copy.start, copy.end);
    reading_.copies.push_back(seen);
  }

 private:
  Reading& reading_;
  const Timeline& timeline_;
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
    ReadingPlan difference = plan("difference", {});
    difference.difference = true;
    plans.push_back(difference);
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

  Timeline timeline{take.sampleRate, take.sampleRate};
  HeadlessConversion run = headless(templateFolder, std::filesystem::absolute(take.path).string());
  std::unique_ptr<PreparedSource> source;
  prep::Report report;  // the timeline's time map, while the conversion runs
  if (!plan.asRecorded) {
    prep::Progress silent;
    try {
      prep::Recording rec = prep::readRecording(take.path, silent);
      if (plan.difference && rec.channels.size() > 1) {
        for (std::size_t i = 0; i < rec.frames(); ++i) {
          rec.channels[0][i] = (rec.channels[0][i] - rec.channels[1][i]) / 2;
        }
        rec.channels.resize(1);
      }
      source = std::make_unique<PreparedSource>(
          prep::prepare(std::move(rec), plan.settings, report, silent));
    } catch (const prep::PrepError&) {
      return reading;  // no signal in this reading: it saw nothing
    }
    timeline = {static_cast<double>(prep::kOutputRate), take.sampleRate, &report};
    run.recording = source.get();
    run.byQuestion[Question::RecordingName] = take.name + ".wav";
  }
  Collector collector(reading, timeline);
  run.observer = &collector;
  const HeadlessResult result = convertHeadless(run);
  if (result.end.status == kExitError && reading.copies.empty() && !reading.count) {
    throw RescueError(take.path + ": " + result.end.message);
  }
  return reading;
}

}  // namespace ddv::rescue
