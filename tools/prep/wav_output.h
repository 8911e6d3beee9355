#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace ddv::prep {

// Rounds each value (a swing in sample steps) to the nearest step about the centre 128,
// holding it within 0..255; `clipped` counts the values that had to be held.
std::vector<std::uint8_t> quantise(const std::vector<float>& swing, std::size_t& clipped);

// The converter's input file written as a stream into `out`: the canonical 44-byte header
// and 8-bit unsigned mono samples at 44,100 Hz, through libsndfile, which fills in the
// header's sizes at finish(); the caller then commits `out`. A pipe cannot go back to
// the header, so for one the file is made in memory and sent whole at finish(). Throws
// PrepError when libsndfile fails.
class WavWriter {
 public:
  explicit WavWriter(OutputFile& out);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  void write(const std::uint8_t* samples, std::size_t count);
  void finish();
  struct MemoryFile;  // the file for a pipe, in memory

 private:
  OutputFile& out_;
  std::unique_ptr<MemoryFile> memory_;  // for a pipe
  SF_VIRTUAL_IO io_{};
  SNDFILE* file_ = nullptr;
  std::vector<short> values_;
};

// Writes a whole WAV file of `samples` into `out`; the caller commits it.
void writeWav(OutputFile& out, const std::vector<std::uint8_t>& samples);

}  // namespace ddv::prep
