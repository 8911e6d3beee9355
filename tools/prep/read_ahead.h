#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ddv::prep {

// A recording file decoded ahead of its reader, chunk by chunk, on threads of their own,
// each with a reader of its own: where the format seeks to the exact frame (PCM, FLAC)
// each thread seeks to the chunks it decodes, else one thread decodes them all in turn.
// The chunks are handed over in order and hold the frames a single reader gives, so what
// is read does not depend on the number of threads.
//
// Memory: 2 x `readers` chunks of kChunkFrames frames.
class ReadAhead {
 public:
  static constexpr std::size_t kChunkFrames = 1 << 16;

  // Starts decoding from the first frame. Throws PrepError as RecordingReader does.
  ReadAhead(const std::string& path, std::size_t readers);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Up to `count` frames (interleaved) into `frames`; returns how many, 0 at the end.
  // Rethrows a decoding thread's failure.
  std::size_t read(std::vector<float>& frames, std::size_t count);

 private:
  struct Slot {
    std::size_t chunk = static_cast<std::size_t>(-1);  // the chunk it holds, when full
    bool full = false;
    std::vector<float> frames;
  };
  void decode(std::size_t reader, bool seeks);
  void stop();

  std::string path_;
  std::size_t channels_ = 0;
  std::size_t readers_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0;    // the chunk being read from
  std::size_t offset_ = 0;  // frames of it already given out
  bool ended_ = false;      // the chunk being read from is the last
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace ddv::prep
