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
  conversion.observer = this;
  conversion.recording = &stream_;
  const HeadlessResult result = convertHeadless(conversion);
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

void LiveDecoding::countRead(const CountRead& count) {
  if (count.end > stream_.lastSample()) return;  // framed from the silence after the take
  const std::lock_guard<std::mutex> lock(mutex_);
  RecordMap map;
  map.countKnown = true;
  map.count = std::max(count.first, count.second);
  map.reads.assign(static_cast<std::size_t>(map.count), RecordRead::kNotYet);
  map.finished = map.count == 0;
  files_.push_back(std::move(map));
}

void LiveDecoding::copyRead(const CopyRead& copy) {
  if (copy.verdict == CopyVerdict::PassedOver || copy.end > stream_.lastSample()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (files_.empty()) return;  // a file the take began inside of: its count is not on it
  RecordMap& map = files_.back();
  if (copy.record < 1 || copy.record > map.count) return;
  RecordRead& read = map.reads[static_cast<std::size_t>(copy.record - 1)];
  if (copy.verdict == CopyVerdict::Taken) {
    read = copy.copy == 1 ? RecordRead::kFirst : RecordRead::kSecond;
  } else if (copy.copy == 2) {
    read =
        RecordRead::kBad;  // the first failed before it; the scan goes on with the second's bytes
  }
  map.finished = std::none_of(map.reads.begin(), map.reads.end(),
                              [](RecordRead r) { return r == RecordRead::kNotYet; });
}

FilesRead LiveDecoding::records() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return files_;
}

std::string LiveDecoding::stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace ddv::capture
