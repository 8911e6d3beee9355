#include "reading/sample_stream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/input_file.h"
#include "platform/program_end.h"

namespace ddv {
namespace {

// Reads the stream as the input file does: in order, each byte once, in blocks.
std::vector<std::uint8_t> readUpTo(SampleStream& stream, std::uint64_t& offset,
                                   std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  const std::size_t n = stream.read(offset, bytes.data(), length);
  bytes.resize(n);
  offset += n;
  return bytes;
}

// Reads on to the end of the run: the silence given before it, which must be all 128.
std::size_t silenceToTheEnd(SampleStream& stream, std::uint64_t& offset) {
  std::size_t silence = 0;
  try {
    for (;;) {
      const std::vector<std::uint8_t> more = readUpTo(stream, offset, 4096);
      for (std::uint8_t b : more) EXPECT_EQ(b, 128);
      silence += more.size();
    }
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kExitNothing);
  }
  return silence;
}

TEST(SampleStream, ServesAHeaderOfUnknownSizeThenTheSamplesThenSilenceThenTheEnd) {
  SampleStream stream;
  const std::vector<std::uint8_t> samples = {1, 2, 3, 250};
  stream.push(samples.data(), samples.size());
  std::uint64_t offset = 0;
  const std::vector<std::uint8_t> header = readUpTo(stream, offset, 44);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
  EXPECT_EQ(header[22], 1);  // mono
  EXPECT_EQ(header[24] | header[25] << 8, 44100);
  EXPECT_EQ(header[34], 8);                                               // bits
  for (std::size_t i = 40; i < 44; ++i) EXPECT_EQ(header[i], 0xFF) << i;  // size unknown
  EXPECT_EQ(readUpTo(stream, offset, 100), samples);                      // what has come, not more
  EXPECT_EQ(stream.lastSample(), 44 + 4);

  stream.end();
  // Two blocks of silence (enough to complete the last block and one more); then the end.
  EXPECT_EQ(silenceToTheEnd(stream, offset), 2 * InputFile::kBlockSize);
  EXPECT_EQ(stream.lastSample(), 44 + 4);  // the silence is none of the recording's
}

// A maker that gives up: the samples not yet read are dropped, and the run ends after the
// silence, as after end().
TEST(SampleStream, AbandonedDropsWhatWasNotReadThenEnds) {
  SampleStream stream;
  const std::vector<std::uint8_t> read = {5, 6}, dropped(1000, 200);
  stream.push(read.data(), read.size());
  std::uint64_t offset = 44;
  EXPECT_EQ(readUpTo(stream, offset, 100), read);
  stream.push(dropped.data(), dropped.size());
  stream.abandon();
  EXPECT_EQ(silenceToTheEnd(stream, offset), 2 * InputFile::kBlockSize);
  EXPECT_EQ(stream.lastSample(), 44 + 2);
}

TEST(SampleStream, OfferNeverWaitsAndPushWaitsForTheReader) {
  SampleStream stream;
  std::vector<std::uint8_t> full(SampleStream::kBuffer, 7);
  EXPECT_TRUE(stream.offer(full.data(), full.size()));
  const std::uint8_t one = 9;
  EXPECT_FALSE(stream.offer(&one, 1));               // all or nothing: the buffer is full
  std::thread maker([&] { stream.push(&one, 1); });  // waits until the reader takes some
  std::uint64_t offset = 44;
  std::size_t read = 0;
  while (read < full.size() + 1) read += readUpTo(stream, offset, 65536).size();
  maker.join();
  EXPECT_EQ(stream.lastSample(), 44 + static_cast<std::int64_t>(full.size()) + 1);
  // Once the reader has closed, what comes is dropped, and nobody waits.
  stream.close();
  stream.push(full.data(), full.size());
  EXPECT_TRUE(stream.offer(full.data(), full.size()));
}

// Bits, counts and copies that end after the stream's last sample were decided from the
// silence after it: left out; those ending at it or before it are passed on.
TEST(WithinRecording, LeavesOutWhatEndsInTheSilenceAfterTheLastSample) {
  struct Seen : RecordObserver {
    void countRead(const CountRead& c) override { counts.push_back(c.end); }
    void copyRead(const CopyRead& c) override { copies.push_back(c.end); }
    void bitsDecided(std::span<const DecidedBit> told) override {
      for (const DecidedBit& bit : told) bits.push_back(bit.end);
    }
    std::vector<std::int64_t> counts, copies, bits;
  } seen;
  SampleStream stream;
  const std::vector<std::uint8_t> samples(10, 128);
  stream.push(samples.data(), samples.size());
  std::uint64_t offset = 0;
  readUpTo(stream, offset, 100);
  ASSERT_EQ(stream.lastSample(), 54);
  WithinRecording within(stream, seen);
  for (const std::int64_t end : {53, 54, 55}) {
    CountRead count;
    count.end = end;
    within.countRead(count);
    CopyRead copy;
    copy.end = end;
    within.copyRead(copy);
  }
  const DecidedBit bits[] = {{40, 53, 1, true}, {54, 54, 1, false}, {55, 55, -1, true}};
  within.bitsDecided(bits);
  within.bitsDecided(std::span(bits).subspan(2));  // a batch wholly after the end: nothing
  EXPECT_EQ(seen.counts, (std::vector<std::int64_t>{53, 54}));
  EXPECT_EQ(seen.copies, (std::vector<std::int64_t>{53, 54}));
  EXPECT_EQ(seen.bits, (std::vector<std::int64_t>{53, 54}));
  stream.close();
}

}  // namespace
}  // namespace ddv
