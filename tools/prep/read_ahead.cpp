#include "prep/read_ahead.h"

#include <algorithm>

#include "prep/recording.h"

namespace ddv::prep {

ReadAhead::ReadAhead(const std::string& path, std::size_t readers) : path_(path) {
  RecordingReader first(path);  // refuses what cannot be read, here and not on a thread
  channels_ = first.channels();
  const bool seeks = first.seeksExactly();
  readers_ = seeks ? std::max<std::size_t>(1, readers) : 1;
  slots_.resize(2 * readers_);
  for (std::size_t r = 0; r < readers_; ++r)
    threads_.emplace_back([this, r, seeks] { decode(r, seeks); });
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void ReadAhead::decode(std::size_t reader, bool seeks) {
  try {
    RecordingReader file(path_);
    std::vector<float> frames;
    for (std::size_t chunk = reader;; chunk += readers_) {
      Slot& slot = slots_[chunk % slots_.size()];
      {
        std::unique_lock<std::mutex> held(lock_);
        // The slot is free once the chunk that held it before has been read.
        changed_.wait(held,
                      [&] { return stopping_ || (!slot.full && next_ + slots_.size() > chunk); });
        if (stopping_) return;
      }
      std::size_t got = 0;
      if (!seeks || file.seek(chunk * kChunkFrames)) got = file.read(frames, kChunkFrames);
      {
        std::lock_guard<std::mutex> held(lock_);
        std::swap(slot.frames, frames);
        slot.frames.resize(got * channels_);
        slot.chunk = chunk;
        slot.full = true;
      }
      changed_.notify_all();
      if (got < kChunkFrames) return;  // the end: the chunks after it are empty
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> held(lock_);
      if (!failure_) failure_ = std::current_exception();
    }
    changed_.notify_all();
  }
}

std::size_t ReadAhead::read(std::vector<float>& frames, std::size_t count) {
  frames.clear();
  std::size_t given = 0;
  std::unique_lock<std::mutex> held(lock_);
  while (given < count && !ended_) {
    Slot& slot = slots_[next_ % slots_.size()];
    changed_.wait(held, [&] { return failure_ || (slot.full && slot.chunk == next_); });
    if (failure_) std::rethrow_exception(failure_);
    const std::size_t inChunk = slot.frames.size() / channels_;
    const std::size_t take = std::min(count - given, inChunk - offset_);
    frames.insert(frames.end(),
                  slot.frames.begin() + static_cast<std::ptrdiff_t>(offset_ * channels_),
                  slot.frames.begin() + static_cast<std::ptrdiff_t>((offset_ + take) * channels_));
    offset_ += take;
    given += take;
    if (offset_ == inChunk) {
      if (inChunk < kChunkFrames) {
        ended_ = true;
      } else {
        slot.full = false;
        ++next_;
        offset_ = 0;
        changed_.notify_all();
      }
    }
  }
  return given;
}

}  // namespace ddv::prep
