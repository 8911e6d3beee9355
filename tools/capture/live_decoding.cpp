#include "capture/live_decoding.h"

#include <algorithm>
#include <cstring>

#include "driver/headless_conversion.h"
#include "platform/input_file.h"
#include "platform/program_end.h"

namespace ddv::capture {
namespace {

// The converter's samples the decoding may have waiting: a minute of them.
constexpr std::size_t kMostWaiting = 60 * 44100;

// A canonical WAV header (8-bit unsigned mono, 44,100 Hz) whose data size, 0xFFFFFFFF,
// says the length is not known: the converter then reads for as long as bytes come.
std::vector<std::uint8_t> streamHeader() {
  std::vector<std::uint8_t> h = {'R', 'I', 'F',  'F',  0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',
                                 'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                                 1,   0,   0x44, 0xAC, 0,    0,    0x44, 0xAC, 0,    0,    1,
                                 0,   8,   0,    'd',  'a',  't',  'a',  0xFF, 0xFF, 0xFF, 0xFF};
  return h;
}

}  // namespace

LiveDecoding::LiveDecoding(std::filesystem::path templateFolder) : pending_(streamHeader()) {
  // The converter takes a missing template for an empty one and would read nothing: the
  // decoding does not start without them.
  for (const char* name : {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"}) {
    if (!std::filesystem::is_regular_file(templateFolder / name)) {
      running_ = false;
      stopped_ = (templateFolder / name).string() + ": no such template file";
      return;
    }
  }
  thread_ = std::thread([this, folder = std::move(templateFolder)] { run(folder); });
}

LiveDecoding::~LiveDecoding() { finish(); }

void LiveDecoding::run(std::filesystem::path templateFolder) {
  HeadlessConversion conversion;
  conversion.templateFolder = std::move(templateFolder);
  // The record count question comes only when the two copies on tape differ: reading on
  // to the largest count misses nothing; the map takes its count from the copies.
  conversion.byQuestion = {{Question::RecordingName, "live take"},
                           {Question::Waveform, "n"},
                           {Question::RecordCount, "255"},
                           {Question::TwoBadCopies, "Y"},
                           {Question::SaveName, ""}};
  conversion.observer = this;
  conversion.recording = this;
  const HeadlessResult result = convertHeadless(conversion);
  const std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  // Ending by itself after the last record is its normal end; any other is worth telling.
  if (!ended_ && !map_.finished && stopped_.empty()) {
    stopped_ = result.end.message.empty() ? "the decoding ended" : result.end.message;
  }
  pending_.clear();
  pending_.shrink_to_fit();
}

void LiveDecoding::feed(std::vector<std::uint8_t>& samples) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (running_ && !ended_) {
      // What was served is dropped now and then, so the buffer holds only what waits.
      if (served_ > pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(served_));
        served_ = 0;
      }
      pending_.insert(pending_.end(), samples.begin(), samples.end());
      // A decoding that cannot keep up (a machine far slower than any measured) is given up
      // rather than let its backlog grow without bound; the take goes on.
      if (pending_.size() - served_ > kMostWaiting) {
        ended_ = true;
        stopped_ = "it fell a minute behind the take";
        pending_.clear();
        served_ = 0;
      }
    }
  }
  samples.clear();
  arrived_.notify_one();
}

void LiveDecoding::finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  arrived_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::size_t LiveDecoding::read(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait(lock, [this] { return ended_ || served_ < pending_.size(); });
  const std::size_t n = std::min(length, pending_.size() - served_);
  if (n > 0) {
    std::memcpy(into, pending_.data() + served_, n);
    served_ += n;
    return n;
  }
  // The take has ended and every sample was served. The input file reads in blocks: the
  // last one is filled with silence so that all of it is scanned, then the run ends.
  paddingStart_ = std::min(paddingStart_, static_cast<std::int64_t>(offset) + 1);
  const std::uint64_t intoBlock = offset % InputFile::kBlockSize;
  if (intoBlock == 0) endProgram(kExitDone);
  const std::size_t fill = std::min<std::size_t>(length, InputFile::kBlockSize - intoBlock);
  std::memset(into, 128, fill);
  return fill;
}

void LiveDecoding::countRead(const CountRead& count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (count.end >= paddingStart_) return;
  map_.countKnown = true;
  map_.count = std::max(count.first, count.second);
  map_.reads.assign(static_cast<std::size_t>(map_.count), RecordRead::kNotYet);
  map_.finished = map_.count == 0;
}

void LiveDecoding::copyRead(const CopyRead& copy) {
  if (copy.verdict == CopyVerdict::PassedOver) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (copy.end >= paddingStart_) return;
  if (copy.record < 1 || copy.record > map_.count) return;
  RecordRead& read = map_.reads[static_cast<std::size_t>(copy.record - 1)];
  if (copy.verdict == CopyVerdict::Taken) {
    read = copy.copy == 1 ? RecordRead::kFirst : RecordRead::kSecond;
  } else if (copy.copy == 2) {
    read =
        RecordRead::kBad;  // the first failed before it; the scan goes on with the second's bytes
  }
  map_.finished = std::none_of(map_.reads.begin(), map_.reads.end(),
                               [](RecordRead r) { return r == RecordRead::kNotYet; });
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
