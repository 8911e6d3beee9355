#pragma once
// The edges of one reading's prepared samples, taken beside the converter as they stream
// to it, and written at the end as the take's pulse image (prep/pulse_image.h): the tape
// signal as prep let it through, at the take's own rate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scratch_file.h"

namespace ddv::rescue {

class PulseTap {
 public:
  // The converter's 8-bit samples, in order. An edge is where the signal crosses the centre
  // line (128) on its way to the other level, a fifth of the swing beyond it (prep's
  // levels lie 60 or 90 from the line, its silence on it): timed between samples.
  void push(const std::uint8_t* samples, std::size_t count);

  // How many edges were taken.
  std::size_t edges() const { return edges_; }

  // The pulse image: every edge placed at `takeSampleAt(outputSample)` (the take's own
  // timeline), rounded to the take's samples, the last pulse reaching the take's end at
  // `takeFrames`; empty when no edge was taken (or they could not be kept).
  std::vector<std::uint8_t> image(const std::function<double(double)>& takeSampleAt,
                                  std::uint32_t takeRate, std::uint64_t takeFrames) const;

 private:
  void keep(double at);
  void store(std::uint64_t delta);

  // The edges' times, each the difference from the one before in 1/256 of a sample, as
  // base-128 numbers: two bytes an edge. Up to a megabyte in memory, beyond it in a
  // scratch file, so that a long side costs no more memory than a short one.
  std::vector<std::uint8_t> held_;
  std::unique_ptr<ScratchFile> spill_;
  bool lost_ = false;  // the scratch file failed: no image

  std::size_t edges_ = 0;
  bool firstRises_ = false;
  std::uint64_t lastStep_ = 0;  // the last edge's time, in 1/256 of a sample
  std::uint64_t at_ = 0;        // samples pushed
  int previous_ = 128;
  int level_ = 0;               // +1 high, -1 low, 0 not yet either
  double rise_ = 0, fall_ = 0;  // the last crossings of the centre line upwards, downwards
};

}  // namespace ddv::rescue
