#include "capture/live_decoding.h"

#include <algorithm>
#include <string_view>

#include "formats/recording_format.h"
#include "reading/reading.h"
#include "rescue/side.h"
#include "wav/templates.h"

namespace ddv::capture {

// The rate of the samples the decoding is fed (the converter's input).
constexpr double kLiveRate = 44100;

LiveDecoding::LiveDecoding(std::filesystem::path templateFolder) {
  // A reading takes a missing template for an empty one and would read nothing: the
  // decoding does not start without them.
  for (const std::string_view base : kTemplateBaseNames) {
    const std::filesystem::path file = templateFolder / templateFileName(base);
    if (!std::filesystem::is_regular_file(file)) {
      stopped_ = file.string() + ": no such template file";
      stream_.close();
      return;
    }
  }
  thread_ = std::thread([this, folder = std::move(templateFolder)] { run(folder); });
}

LiveDecoding::~LiveDecoding() { finish(); }

void LiveDecoding::run(const std::filesystem::path& templateFolder) {
  WithinRecording withinTake(stream_, *this);
  ReadingRequest reading;
  reading.templateFolder = templateFolder;
  reading.recording = "live take";
  reading.source = &stream_;
  reading.observer = &withinTake;
  const ReadingResult result = readRecording(reading);
  stream_.close();
  const std::lock_guard<std::mutex> lock(mutex_);
  // A reading of a side ends with the take; ending before it is worth telling.
  if (!ended_ && stopped_.empty()) {
    stopped_ = result.end.message.empty() ? "the decoding ended" : result.end.message;
  }
}

void LiveDecoding::feed(std::vector<std::uint8_t>& samples) {
  // The recorder never waits for the decoding: one that falls behind by the whole stream's
  // buffer (a machine far slower than any measured) is given up, and the take goes on.
  if (!stream_.offer(samples.data(), samples.size())) {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = "it fell behind the take";
    stream_.close();
    stream_.end();
  }
  samples.clear();
}

void LiveDecoding::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  stream_.end();
  if (thread_.joinable()) thread_.join();
}

void LiveDecoding::bitsDecided(std::span<const DecidedBit> bits) {
  if (bits.empty()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  bits_.bits(bits);
  lastSample_ = static_cast<double>(bits.back().end - kFirstSampleByte);
}

namespace {

// A record of a file as the live map shows it: read from its first copy or its second, both
// bad, or not played yet (nothing of it, and nothing after it, in the take so far).
RecordRead liveRead(const rescue::SideFile& file, const rescue::RecordVerdict& verdict,
                    bool played) {
  using rescue::Status;
  // With no copy passing, a record is bad in both once the tape has gone past it; before,
  // its second copy may still pass.
  if (verdict.status == Status::kMissing ||
      (verdict.status == Status::kUnverified && verdict.evidence == rescue::Evidence::kVote))
    return played ? RecordRead::BothFailed : RecordRead::NotYet;
  const rescue::Placement& place =
      file.merge.placements[static_cast<std::size_t>(verdict.source->reading)]
                           [static_cast<std::size_t>(verdict.source->copy)];
  return place.copy == 1 ? RecordRead::FirstCopy : RecordRead::SecondCopy;
}

}  // namespace

FilesRead LiveDecoding::records() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (laidOut_ == bits_.marks() && !ended_) return files_;
  laidOut_ = bits_.marks();
  const rescue::Reading reading = bits_.soFar("live decoding", kLiveRate, lastSample_);
  const rescue::Side side = rescue::findFiles({reading}, 1, std::nullopt);
  files_.clear();
  for (const rescue::SideFile& file : side.files) {
    RecordMap map;
    map.countKnown = file.status != rescue::FileStatus::kFragment;
    map.count = static_cast<int>(file.merge.records.size());
    // The last record with a copy in the take: the records after it are not played yet.
    int lastSeen = 0;
    for (const rescue::RecordVerdict& v : file.merge.records)
      if (v.copiesSeen > 0) lastSeen = v.number;
    for (const rescue::RecordVerdict& v : file.merge.records)
      map.reads.push_back(liveRead(file, v, v.number < lastSeen));
    map.finished = std::none_of(map.reads.begin(), map.reads.end(),
                                [](RecordRead r) { return r == RecordRead::NotYet; });
    files_.push_back(std::move(map));
  }
  return files_;
}

std::string LiveDecoding::stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace ddv::capture
