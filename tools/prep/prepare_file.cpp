#include "prep/prepare_file.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "prep/envelope.h"
#include "prep/prep_error.h"
#include "prep/read_ahead.h"
#include "prep/segments.h"

namespace ddv::prep {
namespace {

constexpr std::size_t kBlockFrames = 1 << 14;
// The start of the tape that the mode is chosen on: the leader and the first records,
// from a little before the first stretch of tape (hiss before it says nothing of the tape).
constexpr double kProbeSeconds = 30;
constexpr double kProbeLead = 1;
// Edge timing spreads (RMS, samples): a clean tape's edges spread by a fifth of a sample,
// hiss at 9 dB by half; the crossing timing is taken when it spreads clearly less; past
// the hopeless spread no rebuild is right and the filtered wave is written.
constexpr double kSteadySpread = 0.5;
constexpr double kClearlyLess = 0.9;
constexpr double kHopelessSpread = 2.5;

// The take, read block by block as often as asked: a file, or channels in memory.
class FrameSource : public FrameReader {
 public:
  virtual void rewind() = 0;
  // Another reader of the take, from frame `first` on; null where none can start there.
  virtual std::unique_ptr<FrameReader> openAt(std::size_t first) const = 0;
  virtual std::size_t nonFinite() const { return 0; }
  virtual std::optional<Damage> damage() const { return std::nullopt; }
  double rate = 0;
  std::size_t channels = 0;
  double frames = 1;  // for the progress bar
};

// A file, read in turn by `reader`, or with `readers` threads decoding ahead.
class FileSource : public FrameSource {
 public:
  FileSource(RecordingReader& reader, const std::string& path, std::size_t readers,
             bool keepBeforeDamage)
      : reader_(reader), path_(path), readers_(readers), keepBeforeDamage_(keepBeforeDamage) {
    rate = reader.rate();
    channels = reader.channels();
    frames = std::max<double>(1, double(reader.frames()));
    if (readers_ > 0) ahead_ = readAhead();
  }
  std::size_t read(std::vector<float>& block, std::size_t count) override {
    if (rewound_) {
      // Started at the first read after a rewind, not at the rewind: a second pass in
      // segments reads through readers of its own, and decoders ahead would only hold
      // their chunks in memory meanwhile.
      rewound_ = false;
      ahead_ = readAhead();  // or, with no thread to be had, the reader reads in turn
    }
    if (!ahead_) return reader_.read(block, count);
    const std::size_t got = ahead_->read(block, count);
    if (!damage_) damage_ = ahead_->damage();
    return got;
  }
  void rewind() override {
    if (!ahead_ && !rewound_) {
      reader_.rewind();
      return;
    }
    if (!firstPass_ && ahead_) firstPass_ = ahead_->nonFinite();  // the first pass's alone
    ahead_.reset();
    rewound_ = true;
  }
  std::size_t nonFinite() const override {
    if (firstPass_) return *firstPass_;
    return ahead_ ? ahead_->nonFinite() : reader_.nonFinite();
  }
  std::optional<Damage> damage() const override { return damage_ ? damage_ : reader_.damage(); }
  std::unique_ptr<FrameReader> openAt(std::size_t first) const override {
    auto reader = std::make_unique<OwnReader>(path_, keepBeforeDamage_);
    if (!reader->file.seeksExactly() || (first > 0 && !reader->file.seek(first))) return nullptr;
    return reader;
  }

 private:
  struct OwnReader : FrameReader {
    OwnReader(const std::string& path, bool keepBeforeDamage) : file(path, keepBeforeDamage) {}
    std::size_t read(std::vector<float>& block, std::size_t count) override {
      return file.read(block, count);
    }
    RecordingReader file;
  };

  // Null when no thread can be had: the caller's reader reads in turn.
  std::unique_ptr<ReadAhead> readAhead() {
    try {
      return std::make_unique<ReadAhead>(path_, readers_, keepBeforeDamage_);
    } catch (const std::system_error&) {
      return nullptr;
    }
  }

  RecordingReader& reader_;
  std::string path_;
  std::size_t readers_;
  bool keepBeforeDamage_;
  std::unique_ptr<ReadAhead> ahead_;
  bool rewound_ = false;                  // decoders ahead to start at the next read
  std::optional<std::size_t> firstPass_;  // the non-numbers of the first pass
  std::optional<Damage> damage_;          // as first found
};

class MemorySource : public FrameSource {
 public:
  explicit MemorySource(const Recording& rec) : rec_(rec) {
    rate = rec.rate;
    channels = rec.channels.size();
    frames = std::max<double>(1, double(rec.frames()));
  }
  std::size_t read(std::vector<float>& block, std::size_t count) override {
    count = std::min(count, rec_.frames() - at_);
    block.resize(count * channels);
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t c = 0; c < channels; ++c)
        block[f * channels + c] = rec_.channels[c][at_ + f];
    }
    at_ += count;
    return count;
  }
  void rewind() override { at_ = 0; }
  std::unique_ptr<FrameReader> openAt(std::size_t first) const override {
    auto reader = std::make_unique<MemorySource>(rec_);
    reader->at_ = std::min(first, rec_.frames());
    return reader;
  }

 private:
  const Recording& rec_;
  std::size_t at_ = 0;
};

// The mode for a take whose settings leave it to measurement: the start of the tape (the
// leader and the first records, however much hiss lies before them) rebuilt without output, and the
// edges' timing spread by either timing compared. A channel that distorts the wave's shape spreads
// the halfway timing; the crossing timing is taken when it spreads clearly less, and the filtered
// wave when both spread so far that no rebuild can be right.
void chooseMode(FrameSource& source, const Settings& settings, Plan& plan) {
  if (settings.mode != Mode::kAuto) return;
  plan.mode = Mode::kRebuild;
  source.rewind();
  Plan probePlan = plan;
  double from = 0;
  for (const TapeStretch& s : plan.stretches) {
    if (!s.ghost) {
      from = std::max(0.0, s.start - kProbeLead);
      break;
    }
  }
  for (TapeStretch& s : probePlan.stretches) {  // in the probe's time, which starts there
    s.start -= from;
    s.end -= from;
  }
  std::erase_if(probePlan.stretches, [](const TapeStretch& s) { return s.end <= 0; });
  std::vector<float> block;
  for (auto skip = static_cast<std::size_t>(from * source.rate); skip > 0;) {
    const std::size_t got = source.read(block, std::min(kBlockFrames, skip));
    if (got == 0) break;
    skip -= got;
  }
  Preparer probe(settings, probePlan);
  std::vector<std::uint8_t> ignored;
  const auto limit = static_cast<std::size_t>(kProbeSeconds * source.rate);
  for (std::size_t read = 0; read < limit;) {
    const std::size_t got = source.read(block, std::min(kBlockFrames, limit - read));
    if (got == 0) break;
    ignored.clear();
    probe.push(block.data(), got, ignored);
    read += got;
  }
  source.rewind();  // the decoders ahead stop here, not at the end of the second pass
  ignored.clear();
  probe.finish(ignored);
  const TapeGateFindings found = probe.findings().gate;
  plan.probedHalfway = found.spreadHalfway();
  plan.probedCrossing = found.spreadCrossing();
  if (found.spreadHalfway() <= kSteadySpread) return;
  if (std::min(found.spreadHalfway(), found.spreadCrossing()) > kHopelessSpread) {
    plan.mode = Mode::kFiltered;
  } else if (found.spreadCrossing() < kClearlyLess * found.spreadHalfway()) {
    plan.mode = Mode::kCrossing;
  }
}

Report prepareFrom(FrameSource& source, const std::string& name, const std::string& format,
                   const Settings& settings, const SampleSink& sink, Progress& progress) {
  progress.setLength(source.frames / source.rate);
  std::vector<float> block;
  progress.stage("measuring");
  Analyser analyser(source.rate, source.channels, settings.bitRate, settings.jobs);
  EnvelopeMaker envelope(source.frames, source.channels);
  std::size_t read = 0;
  while (const std::size_t got = source.read(block, kBlockFrames)) {
    envelope.push(block.data(), got);
    analyser.push(block);  // takes the block without a copy
    read += got;
    progress.update(double(read) / source.frames);
  }
  if (read == 0) throw PrepError(name + ": holds no samples");
  source.rewind();  // the first pass's decoders ahead stop, and their chunks go
  const Measurement measured = analyser.result();
  Plan plan = planFor(settings, measured);
  chooseMode(source, settings, plan);

  progress.stage("preparing");
  const PrepFindings found = prepareSegments(
      settings, plan, read, [&source](std::size_t first) { return source.openAt(first); },
      [&source]() -> FrameReader& {
        source.rewind();
        return source;
      },
      [&sink](const std::uint8_t* samples, std::size_t count) {
        if (sink) sink(samples, count);
      },
      [&progress](double fraction) { progress.update(fraction); });
  progress.finish();
  Report report = makeReport(name, format, settings, measured, plan, found);
  report.nonFiniteSamples = source.nonFinite();
  if (report.nonFiniteSamples > 0) {
    const bool one = report.nonFiniteSamples == 1;
    report.warnings.push_back(std::to_string(report.nonFiniteSamples) +
                              (one ? " sample was" : " samples were") +
                              " no number (NaN, infinite or huge), read as 0");
  }
  if (const std::optional<Damage> damage = source.damage()) {
    report.damage = damage;
    report.warnings.push_back("the take " + damage->described() +
                              "; what came before was prepared");
  }
  report.envelope = envelope.envelope();
  return report;
}

}  // namespace

Report prepareFile(const std::string& path, const Settings& settings, const SampleSink& sink,
                   Progress& progress, bool keepBeforeDamage) {
  RecordingReader reader(path, keepBeforeDamage);
  // Decoding is a quarter to a third of one job's time: with more jobs, a third of them
  // (rounded up) decode ahead, and three at most, which keep up with the stages on every
  // core (with one reader, it set the first pass's pace at 2 and 4 jobs; more only cost
  // memory, two chunks each).
  const std::size_t readers =
      settings.jobs > 1 ? std::min<std::size_t>(3, (settings.jobs + 2) / 3) : 0;
  FileSource source(reader, path, readers, keepBeforeDamage);
  return prepareFrom(source, path, reader.format(), settings, sink, progress);
}

std::vector<std::uint8_t> prepare(const Recording& rec, const Settings& settings, Report& report,
                                  Progress& progress) {
  if (rec.channels.empty() || rec.frames() == 0) throw PrepError("the recording holds no samples");
  MemorySource source(rec);
  std::vector<std::uint8_t> out;
  report = prepareFrom(
      source, "", rec.format, settings,
      [&out](const std::uint8_t* s, std::size_t n) { out.insert(out.end(), s, s + n); }, progress);
  return out;
}

}  // namespace ddv::prep
