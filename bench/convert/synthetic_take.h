#pragma once
// The long recordings the benchmarks measure on: tapes of random bytes as the synthesizer
// renders them.

#include <cstdint>
#include <random>
#include <vector>

#include "synth/synth.h"

namespace ddv::bench {

// A tape file of `records` records of random bytes, the same for the same `seed`.
inline synth::TapeData randomTape(int records, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(records) * 64);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
  return synth::tapeFromBytes(data);
}

// The signal of `tape` laid out by `layout` and played through `channel`.
inline std::vector<float> rendered(const synth::TapeData& tape, const synth::Layout& layout,
                                   const synth::Channel& channel) {
  const synth::TapeImage image = synth::layOut(tape, layout);
  return synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), channel);
}

// The same with the leader made long enough that the whole lasts about `seconds`.
inline std::vector<float> renderedLasting(const synth::TapeData& tape, double seconds,
                                          synth::Layout layout, const synth::Channel& channel) {
  // The count (a mark and two bytes), then every record's two copies after their gaps.
  const double tapeBytes =
      3 + static_cast<double>(tape.records.size()) * 2 * (layout.gapBytes + 66);
  layout.leaderBytes = static_cast<int>(seconds * channel.bitRate / 8 - tapeBytes);
  return rendered(tape, layout, channel);
}

}  // namespace ddv::bench
