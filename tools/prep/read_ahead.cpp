/*
 * Decodes a recording on background threads into a ring of slots and hands the chunks out in
 * order. With N threads, thread r decodes chunks r, r + N, r + 2N and so on, and chunk c goes into
 * slot c modulo 2N, so a slot is always filled by the same thread. Slots are filled, released and
 * waited on under lock_. Once read() reaches a failed chunk, it joins the threads and a single
 * RecordingReader serves the later calls.
 */
#include "prep/read_ahead.h"

#include <algorithm>
#include <system_error>

#include "prep/prep_error.h"

namespace ddv::prep {

ReadAhead::ReadAhead(const std::string& path, std::size_t readers, bool keepBeforeDamage)
    : path_(path), keepBeforeDamage_(keepBeforeDamage) {
  const RecordingReader first(path);  // refuses what cannot be read, here and not on a thread
  channels_ = first.channels();
  const bool seeks = first.seeksExactly();
  readers_ = seeks ? std::max<std::size_t>(1, readers) : 1;
  slots_ = std::vector<Slot>(2 * readers_);
  try {
    for (std::size_t r = 0; r < readers_; ++r)
      threads_.emplace_back([this, r, seeks] { decode(r, seeks); });
  } catch (const std::system_error&) {
    // The destructor does not run when a constructor throws, and destroying a thread that is still
    // joinable would end the program.
    stop();
    throw;
  }
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
    wakeAll();
  }
  // Joined outside the lock, which a waking thread needs to see stopping_. The cleared list lets
  // the destructor call this again after read() did.
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void ReadAhead::wakeAll() {
  for (Slot& slot : slots_) slot.changed.notify_all();
}

void ReadAhead::decode(std::size_t reader, bool seeks) {
  try {
    RecordingReader file(path_);
    std::vector<float> frames;
    for (std::size_t chunk = reader;; chunk += readers_) {
      // With 2 readers there are 4 slots: chunk 4 shares slot 0 with chunk 0, and waits until
      // next_ is 1, when 1 + 4 > 4.
      Slot& slot = slots_[chunk % slots_.size()];
      {
        std::unique_lock<std::mutex> held(lock_);
        // The slot is free once the chunk that held it before has been read.
        slot.changed.wait(
            held, [&] { return stopping_ || (!slot.full && next_ + slots_.size() > chunk); });
        if (stopping_) return;
      }
      std::size_t got = 0;
      bool failed = false;
      const std::size_t before = file.nonFinite();
      try {
        // One reader reads on without seeking: the next chunk is its own.
        if (!seeks || readers_ == 1 || file.seek(chunk * kChunkFrames)) {
          got = file.read(frames, kChunkFrames);
        }
      } catch (const PrepError&) {
        failed = true;  // told when the chunk is reached, and read there by one reader
      }
      {
        std::lock_guard<std::mutex> held(lock_);
        std::swap(slot.frames, frames);
        slot.frames.resize(got * channels_);
        slot.chunk = chunk;
        slot.failed = failed;
        slot.nonFinite = file.nonFinite() - before;
        slot.full = true;
        slot.changed.notify_all();
      }
      if (failed || got < kChunkFrames) return;  // the end: the chunks after it are empty
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> held(lock_);
      if (!failure_) failure_ = std::current_exception();
      wakeAll();
    }
  }
}

std::size_t ReadAhead::read(std::vector<float>& frames, std::size_t count) {
  if (single_) return single_->read(frames, count);
  frames.clear();
  // Where this call began: should a later chunk have failed, the single reader starts again from
  // here, replacing what this call had already copied.
  const std::size_t from = next_ * kChunkFrames + offset_;
  std::size_t given = 0;
  std::unique_lock<std::mutex> held(lock_);
  while (given < count && !ended_) {
    Slot& slot = slots_[next_ % slots_.size()];
    slot.changed.wait(held, [&] { return failure_ || (slot.full && slot.chunk == next_); });
    if (failure_) std::rethrow_exception(failure_);
    if (slot.failed) {
      held.unlock();
      stop();
      single_ = std::make_unique<RecordingReader>(path_, keepBeforeDamage_);
      if (from > 0 && !single_->seek(from)) return 0;
      return single_->read(frames, count);
    }
    const std::size_t inChunk = slot.frames.size() / channels_;
    const std::size_t take = std::min(count - given, inChunk - offset_);
    const auto first = slot.frames.begin() + static_cast<std::ptrdiff_t>(offset_ * channels_);
    frames.insert(frames.end(), first, first + static_cast<std::ptrdiff_t>(take * channels_));
    if (offset_ == 0) nonFinite_ += slot.nonFinite;
    offset_ += take;
    given += take;
    if (offset_ == inChunk) {
      // A short chunk is the last one. A take of exactly 2 x kChunkFrames frames ends with an
      // empty chunk 2, which arrives here with inChunk 0.
      if (inChunk < kChunkFrames) {
        ended_ = true;
      } else {
        slot.full = false;
        ++next_;
        offset_ = 0;
        slot.changed.notify_all();
      }
    }
  }
  return given;
}

std::size_t ReadAhead::nonFinite() const {
  return nonFinite_ + (single_ ? single_->nonFinite() : 0);
}

std::optional<Damage> ReadAhead::damage() const {
  return single_ ? single_->damage() : std::nullopt;
}

}  // namespace ddv::prep
