#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ddv::capture {

// Carries samples from the sound card's thread to the recorder's without a lock: one
// thread pushes, one pops. It is large (tens of seconds), so that a slow moment of the
// disk or the screen never makes the sound card wait.
class SampleRing {
 public:
  // Room for at least `capacity` samples (rounded up to a power of two).
  explicit SampleRing(std::size_t capacity);

  // Producer: copies as many of `count` samples as fit; returns how many.
  std::size_t push(const std::int16_t* data, std::size_t count);
  // Consumer: copies up to `max` samples into `out`, oldest first; returns how many.
  std::size_t pop(std::int16_t* out, std::size_t max);
  std::size_t filled() const;
  std::size_t capacity() const { return buffer_.size(); }

 private:
  std::vector<std::int16_t> buffer_;
  std::size_t mask_;
  // Each index has its own cache line: the two threads write one each.
  alignas(64) std::atomic<std::size_t> written_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace ddv::capture
