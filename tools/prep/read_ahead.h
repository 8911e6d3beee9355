#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "prep/recording.h"

namespace ddv::prep {

// A recording file decoded ahead of its reader, chunk by chunk, on threads of their own,
// each with a reader of its own: where the format seeks to the exact frame (plain samples,
// FLAC) each thread seeks to the chunks it decodes, else one thread decodes them all in
// turn. The chunks are handed over in order, so read() gives what one RecordingReader
// gives to the same calls, whatever the number of threads. Where a chunk cannot be
// decoded (a damaged take), one reader takes over at the start of the read() that
// reached it and goes on as a single reader would from there: it meets the damage at the
// same call, ends the take there (keepBeforeDamage) or throws the same error.
//
// Memory: 2 x `readers` chunks of kChunkFrames frames.
class ReadAhead {
 public:
  // Long, so that few seeks are made: a FLAC decoder seeks by decoding from the seek point
  // before the frame asked for.
  static constexpr std::size_t kChunkFrames = 1 << 18;

  // Starts decoding from the first frame. Throws PrepError as RecordingReader does.
  ReadAhead(const std::string& path, std::size_t readers, bool keepBeforeDamage = false);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Up to `count` frames (interleaved) into `frames`; returns how many, 0 at the end.
  std::size_t read(std::vector<float>& frames, std::size_t count);
  // Samples read as 0 because they were no numbers, in what was read so far.
  std::size_t nonFinite() const;
  std::optional<Damage> damage() const;

 private:
  struct Slot {
    std::size_t chunk = static_cast<std::size_t>(-1);  // the chunk it holds, when full
    bool full = false;
    bool failed = false;  // the chunk could not be decoded
    std::size_t nonFinite = 0;
    std::vector<float> frames;
    // It was filled, or emptied: its reader and the caller wait on it, each woken only for
    // its own slot, not for every chunk of every reader.
    std::condition_variable changed;
  };
  void decode(std::size_t reader, bool seeks);
  void stop();
  void wakeAll();  // under lock_

  std::string path_;
  bool keepBeforeDamage_;
  std::size_t channels_ = 0;
  std::size_t readers_ = 1;
  std::mutex lock_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;    // the chunk being read from
  std::size_t offset_ = 0;  // frames of it already given out
  bool ended_ = false;      // the chunk being read from is the last
  bool stopping_ = false;
  std::size_t nonFinite_ = 0;  // in the chunks given out
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
  std::unique_ptr<RecordingReader> single_;  // after damage: reads the rest in turn
};

}  // namespace ddv::prep
