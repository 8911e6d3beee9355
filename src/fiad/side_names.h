#pragma once
// The names of the FIAD files of a whole side: STEM01, STEM02, ... in tape order (three
// digits from 100 files on). The file takes the whole stem; the header's name field, which
// holds 10 characters, the stem cut short enough to keep the number.

#include <string>

#include "fiad/fiad_format.h"

namespace ddv {

inline std::string sideNumber(int number, int files) {
  std::string digits = std::to_string(number);
  const std::size_t width = files >= 100 ? 3 : 2;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The file's name in the folder.
inline std::string sideFileName(const std::string& stem, int number, int files) {
  return stem + sideNumber(number, files);
}

// The header's name field (as fiad::nameField makes it, cut where a character ends).
inline std::string sideFiadName(const std::string& stem, int number, int files) {
  const std::string digits = sideNumber(number, files);
  return fiad::nameField(stem, fiad::kNameLength - digits.size()) + digits;
}

}  // namespace ddv
