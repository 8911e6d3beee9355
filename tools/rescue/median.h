#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ddv::rescue {

// The middle value (of an even count, the mean of the middle two); 0 of none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace ddv::rescue
