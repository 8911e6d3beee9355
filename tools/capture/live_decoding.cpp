#include "capture/live_decoding.h"

#include <algorithm>

#include "driver/headless_conversion.h"

namespace ddv::capture {

LiveDecoding::LiveDecoding(std::filesystem::path templateFolder) {
  // The converter takes a missing template for an empty one and would read nothing: the
  // decoding does not start without them.
  for (const char* name : {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"}) {
    if (!std::filesystem::is_regular_file(templateFolder / name)) {
      stopped_ = (templateFolder / name).string() + ": no such template file";
      stream_.close();
      return;
    }
  }
  thread_ = std::thread([this, folder = std::move(templateFolder)] { run(folder); });
}

LiveDecoding::~LiveDecoding() { finish(); }

void LiveDecoding::run(const std::filesystem::path& templateFolder) {
  HeadlessConversion conversion = readingEverything(templateFolder, "live take");
  WithinRecording withinTake(stream_, *this);
  conversion.observer = &withinTake;
  conversion.recording = &stream_;
  const HeadlessResult result = convertHeadless(conversion);
  stream_.close();
  const std::lock_guard<std::mutex> lock(mutex_);
  // Ending by itself after the last record is its normal end; any other is worth telling.
  if (!ended_ && !map_.finished && stopped_.empty()) {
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

void LiveDecoding::countRead(const CountRead& count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  map_.countKnown = true;
  map_.count = std::max(count.first, count.second);
  map_.reads.assign(static_cast<std::size_t>(map_.count), RecordRead::NotYet);
  map_.finished = map_.count == 0;
}

void LiveDecoding::copyRead(const CopyRead& copy) {
  const std::lock_guard<std::mutex> lock(mutex_);
  reads_.copyRead(copy);
  if (copy.record < 1 || copy.record > map_.count) return;
  map_.reads[static_cast<std::size_t>(copy.record - 1)] = reads_.of(copy.record);
  map_.finished = std::none_of(map_.reads.begin(), map_.reads.end(),
                               [](RecordRead r) { return r == RecordRead::NotYet; });
}

RecordMap LiveDecoding::records() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return map_;
}

std::string LiveDecoding::stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace ddv::capture
