#include "capture/live_decoding.h"

#include <algorithm>
#include <string_view>

#include "reading/reading.h"
#include "wav/templates.h"

namespace ddv::capture {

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

void LiveDecoding::countRead(const CountRead& count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  reads_ = RecordReads{};  // a new file: its records from 1
  // A count with no record read after it was framed from a click or hiss: the next one
  // takes its place.
  if (!files_.empty() && files_.back().read() == 0 && files_.back().count > 0) files_.pop_back();
  RecordMap map;
  map.countKnown = true;
  map.count = std::max(count.first, count.second);
  map.reads.assign(static_cast<std::size_t>(map.count), RecordRead::NotYet);
  map.finished = map.count == 0;
  files_.push_back(std::move(map));
}

void LiveDecoding::copyRead(const CopyRead& copy) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (files_.empty()) return;  // a file the take began inside of: its count is not on it
  RecordMap& map = files_.back();
  reads_.copyRead(copy);
  if (copy.record < 1 || copy.record > map.count) return;
  map.reads[static_cast<std::size_t>(copy.record - 1)] = reads_.of(copy.record);
  map.finished = std::none_of(map.reads.begin(), map.reads.end(),
                              [](RecordRead r) { return r == RecordRead::NotYet; });
}

FilesRead LiveDecoding::records() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  FilesRead files = files_;
  // Once the take has ended, a last count with no record after it was no tape file.
  if (ended_ && !files.empty() && files.back().read() == 0 && files.back().count > 0)
    files.pop_back();
  return files;
}

std::string LiveDecoding::stopped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace ddv::capture
