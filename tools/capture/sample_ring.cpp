/*
 * A ring for one producer and one consumer. Both indices only count up, their difference is the
 * fill, and the mask turns them into positions; the power-of-two size keeps this right even when
 * they overflow.
 */
#include "capture/sample_ring.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ddv::capture {

SampleRing::SampleRing(std::size_t capacity)
    : buffer_(std::bit_ceil(std::max<std::size_t>(capacity, 2))), mask_(buffer_.size() - 1) {}

std::size_t SampleRing::filled() const {
  return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

std::size_t SampleRing::push(const std::int16_t* data, std::size_t count) {
  const std::size_t written = written_.load(std::memory_order_relaxed);
  // The acquire pairs with pop's release, so slots are reused only after they were copied out.
  const std::size_t room = buffer_.size() - (written - read_.load(std::memory_order_acquire));
  const std::size_t n = std::min(count, room);
  const std::size_t start = written & mask_;
  // At position 6 of 8, 5 samples split into 2 and 3.
  const std::size_t first = std::min(n, buffer_.size() - start);
  std::memcpy(buffer_.data() + start, data, first * sizeof(std::int16_t));
  std::memcpy(buffer_.data(), data + first, (n - first) * sizeof(std::int16_t));
  written_.store(written + n, std::memory_order_release);
  return n;
}

std::size_t SampleRing::pop(std::int16_t* out, std::size_t max) {
  const std::size_t read = read_.load(std::memory_order_relaxed);
  const std::size_t n = std::min(max, written_.load(std::memory_order_acquire) - read);
  const std::size_t start = read & mask_;
  const std::size_t first = std::min(n, buffer_.size() - start);
  std::memcpy(out, buffer_.data() + start, first * sizeof(std::int16_t));
  std::memcpy(out + first, buffer_.data(), (n - first) * sizeof(std::int16_t));
  // Stored after the copying, as this gives the slots back to the producer.
  read_.store(read + n, std::memory_order_release);
  return n;
}

}  // namespace ddv::capture
