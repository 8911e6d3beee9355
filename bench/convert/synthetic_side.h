#pragma once
// The whole side the prep and rescue benchmarks measure on, as a user brings it: tape
// files of random records one after another, tape hiss before, between and after them,
// recorded at 48 kHz, 16 bits, stereo, saved as FLAC (or WAV), and the FIAD file of every
// tape file on it.

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fiad/side_names.h"
#include "programs.h"
#include "synth/synth.h"
#include "synthetic_take.h"

namespace ddv::bench {

// The records of each file of such a side: its share of the side, less the gap, is tape (its
// leader, then two copies of every record, a gap and 66 bytes each, at 1379 bits a second).
inline int sideRecords(double minutes, int files) {
  const double tapeBytes = (minutes * 60 / files - 6) * 1379 / 8;
  return std::clamp(static_cast<int>((tapeBytes - 771) / (2 * (8 + 66))), 1, 255);
}

// File `k` (from 0) of such a side.
inline synth::TapeData sideTape(int records, int k) {
  return randomTape(records, 100 + static_cast<unsigned>(k));
}

// The recording of such a side: hiss at 30 dB, 3 s of it before and after the files.
inline synth::Channel sideChannel() {
  synth::Channel channel;
  channel.sampleRate = 48000;
  channel.noise = synth::Noise::Hiss;
  channel.snrDb = 30;
  channel.silenceBefore = 3;
  channel.silenceAfter = 3;
  return channel;
}

// A side of `files` files lasting about `minutes`.
inline synth::Side sideOf(double minutes, int files) {
  synth::Side side;
  side.gapKind = synth::GapKind::Hiss;
  for (int k = 0; k < files; ++k) side.gaps.push_back(4 + (k * 37) % 5);  // 4 to 8 s
  const int records = sideRecords(minutes, files);
  for (int k = 0; k < files; ++k) {
    synth::SideFile file;
    file.input = "file" + std::to_string(k + 1);
    file.tape = sideTape(records, k);
    side.files.push_back(file);
  }
  return side;
}

// A side written piece by piece (a 45-minute side never sits in memory) to `path` as
// `format` (SF_FORMAT_FLAC or SF_FORMAT_WAV); false when it could not be written.
inline bool writeSideOf(const std::string& path, const synth::Side& side,
                        int format = SF_FORMAT_FLAC) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = format | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  if (out == nullptr) return false;
  bool written = true;
  std::vector<short> frames;
  synth::recordSide(side, sideChannel(), [&](std::span<const float> wave) {
    const std::vector<std::uint8_t> bytes = synth::wavSamples(wave, 16, 2);
    frames.resize(bytes.size() / 2);
    std::memcpy(frames.data(), bytes.data(), frames.size() * 2);  // little-endian, as here
    const auto count = static_cast<sf_count_t>(frames.size() / 2);
    written = written && sf_writef_short(out, frames.data(), count) == count;
  });
  return sf_close(out) == 0 && written;
}

// Such a side of `files` files lasting about `minutes`.
inline bool writeSide(const std::string& path, double minutes, int files,
                      int format = SF_FORMAT_FLAC) {
  return writeSideOf(path, sideOf(minutes, files), format);
}

// The FIAD file of every tape file of such a side in `folder`, named as the rescue names
// them after `stem` (STEM01 ...).
inline void writeSideFiles(const std::string& folder, const std::string& stem, double minutes,
                           int files) {
  const int records = sideRecords(minutes, files);
  for (int k = 0; k < files; ++k) {
    writeFile(folder + "/" + sideFileName(stem, k + 1, files),
              synth::fiadFile(sideTape(records, k), sideFiadName(stem, k + 1, files)));
  }
}

}  // namespace ddv::bench
