#pragma once

#include <stdexcept>

namespace ddv::prep {

// A failure the user can act on: the message says which file and what is wrong with it.
struct PrepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ddv::prep
