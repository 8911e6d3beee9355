/*
 * Checks that the ring hands samples on in order, first step by step on one thread, then between a
 * producer and a consumer thread. Push and pop return how many samples they moved, which may be
 * fewer than asked, and callers go on from there.
 */
#include "capture/sample_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ddv::capture {
namespace {

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  SampleRing ring(5);  // rounded up to 8
  EXPECT_EQ(ring.capacity(), 8u);
  const std::int16_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(ring.push(in, 6), 6u);
  std::int16_t out[10] = {};
  EXPECT_EQ(ring.pop(out, 4), 4u);
  EXPECT_EQ(ring.push(in + 6, 4), 4u);  // wraps
  // Samples 5 and 6 were left by the pop and 7 to 10 joined them, so of these ten only 1 and 2 go
  // in.
  EXPECT_EQ(ring.push(in, 10), 2u);     // two places are left
  EXPECT_EQ(ring.filled(), 8u);
  EXPECT_EQ(ring.pop(out, 10), 8u);
  const std::int16_t expected[] = {5, 6, 7, 8, 9, 10, 1, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(ring.pop(out, 10), 0u);
}

TEST(SampleRing, CarriesEverySampleFromOneThreadToAnother) {
  SampleRing ring(1000);
  constexpr int kCount = 2'000'000;
  std::thread producer([&] {
    std::int16_t block[333];
    for (int next = 0; next < kCount;) {
      int n = 0;
      for (; n < 333 && next + n < kCount; ++n) block[n] = static_cast<std::int16_t>(next + n);
      for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
        done += ring.push(block + done, static_cast<std::size_t>(n) - done);
      }
      next += n;
    }
  });
  std::int16_t block[500];
  int expected = 0;
  bool inOrder = true;
  while (expected < kCount) {
    const std::size_t n = ring.pop(block, 500);
    for (std::size_t i = 0; i < n; ++i)
      inOrder = inOrder && block[i] == static_cast<std::int16_t>(expected++);
  }
  // Joined only after the reading loop: the producer cannot finish until the consumer has made
  // room for its last samples.
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.filled(), 0u);
}

}  // namespace
}  // namespace ddv::capture
