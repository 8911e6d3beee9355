/*
 * Hands samples from a making thread to a reading thread through one buffer under one lock. Both
 * sides wait on the same condition variable, push() for room and read() for samples or the end.
 * read() serves the header, then the samples in the order they came, then a limited silence.
 */
#include "reading/sample_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/input_file.h"
#include "platform/program_end.h"

namespace ddv {
namespace {

constexpr std::uint8_t kCentre = 128;
// Two of the input file's blocks: the last samples' block is completed, then one more.
constexpr std::size_t kSilenceAfter = 2 * InputFile::kBlockSize;

}  // namespace

SampleStream::SampleStream() : header_(canonicalHeader(kUnknownSize)) {}

void SampleStream::push(const std::uint8_t* samples, std::size_t count) {
  std::unique_lock<std::mutex> held(lock_);
  while (count > 0) {
    changed_.wait(held, [&] { return closed_ || holdAll_ || buffer_.size() < kBuffer; });
    if (closed_) return;
    // With room for 576, a push of 1,000 stores 576, wakes the reader and waits to store the other
    // 424.
    const std::size_t n = holdAll_ ? count : std::min(count, kBuffer - buffer_.size());
    buffer_.insert(buffer_.end(), samples, samples + n);
    samples += n;
    count -= n;
    changed_.notify_all();
  }
}

void SampleStream::holdAll() {
  const std::lock_guard<std::mutex> held(lock_);
  holdAll_ = true;
}

bool SampleStream::offer(const std::uint8_t* samples, std::size_t count) {
  {
    const std::lock_guard<std::mutex> held(lock_);
    // Reported as taken, so that the maker does not give up over samples that will not be read.
    if (closed_) return true;
    if (buffer_.size() + count > kBuffer) return false;
    buffer_.insert(buffer_.end(), samples, samples + count);
  }
  changed_.notify_all();
  return true;
}

void SampleStream::end() {
  const std::lock_guard<std::mutex> held(lock_);
  ended_ = true;
  changed_.notify_all();
}

void SampleStream::abandon() {
  const std::lock_guard<std::mutex> held(lock_);
  ended_ = true;
  buffer_.clear();
  changed_.notify_all();
}

void SampleStream::close() {
  const std::lock_guard<std::mutex> held(lock_);
  closed_ = true;
  buffer_.clear();
  changed_.notify_all();
}

std::size_t SampleStream::read(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
  std::size_t done = 0;
  // The offset matters only within the header: at 40, a read of 100 gives its last 4 bytes, then
  // up to 96 samples.
  while (offset + done < header_.size() && done < length) {
    into[done] = header_[offset + done];
    ++done;
  }
  if (done == length) return done;
  std::unique_lock<std::mutex> held(lock_);
  changed_.wait(held, [&] { return ended_ || !buffer_.empty(); });
  // Samples still held when end() was called are served first; silence starts once they are gone.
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
  // Silence is left out of this count, which lastSample() depends on.
  samples_ += n;
  changed_.notify_all();
  return done + n;
}

}  // namespace ddv
