#include "rescue/placement.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ddv::rescue {
namespace {

// A copy whose start lies more than this fraction of a pitch from a place where copies
// start was framed from a false mark inside another copy.
constexpr double kOffGrid = 0.3;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Placement labelled(const CopySeen& copy) { return {copy.record, copy.copy, true}; }

}  // namespace

double copyPitch(const std::vector<CopySeen>& all) {
  // Copies framed from hiss in a gap follow each other closer than a pitch: the passing
  // copies, when there are enough of them, are all on the tape's own grid.
  std::vector<CopySeen> passing;
  std::copy_if(all.begin(), all.end(), std::back_inserter(passing),
               [](const CopySeen& c) { return c.passes(); });
  const std::vector<CopySeen>& copies = passing.size() >= 3 ? passing : all;
  if (copies.size() < 3) return 0;
  std::vector<double> steps;
  for (std::size_t i = 1; i < copies.size(); ++i) {
    steps.push_back(copies[i].where.startSample - copies[i - 1].where.startSample);
  }
  std::sort(steps.begin(), steps.end());
  // The shortest steps are single pitches; take those near the tenth-shortest, so a
  // copy framed from a false mark (a shorter step) cannot set the pitch on its own.
  const double low = steps[(steps.size() - 1) / 10];
  std::vector<double> single;
  for (double step : steps) {
    if (step >= low && step <= 1.5 * low) single.push_back(step);
  }
  return median(single);
}

std::vector<Placement> placeCopies(const Reading& reading) {
  const std::vector<CopySeen>& copies = reading.copies;
  std::vector<Placement> places;
  const double pitch = copyPitch(copies);
  if (pitch <= 0) {
    for (const CopySeen& copy : copies) places.push_back(labelled(copy));
    return places;
  }
  std::vector<double> lengths;
  for (const CopySeen& copy : copies)
    lengths.push_back(copy.where.endSample - copy.where.startSample);
  const double length = median(lengths);

  // The reference: the last copy placed, or before any the place where the first
  // copy would start: one gap (a pitch less a copy) after the record count.
  int refSlot = 0;
  double refStart = 0;
  int lastSlot = -1;
  if (reading.count) {
    refStart = reading.count->endSample + std::max(0.0, pitch - length);
  } else {
    refStart = copies.front().where.startSample;
    refSlot = (copies.front().record - 1) * 2 + copies.front().copy - 1;
  }
  for (const CopySeen& copy : copies) {
    const double at = refSlot + (copy.where.startSample - refStart) / pitch;
    const double slot = std::round(at);
    Placement place;
    if (std::fabs(at - slot) <= kOffGrid && slot > lastSlot) {
      lastSlot = static_cast<int>(slot);
      refSlot = lastSlot;
      refStart = copy.where.startSample;
      place = {lastSlot / 2 + 1, lastSlot % 2 + 1, true};
    } else {
      place = labelled(copy);
      place.onGrid = false;
    }
    places.push_back(place);
  }
  return places;
}

}  // namespace ddv::rescue
