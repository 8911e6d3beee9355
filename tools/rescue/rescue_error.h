#pragma once

#include <stdexcept>

namespace ddv::rescue {

// A failure that stops the rescue: an input that cannot be read, an output that cannot
// be written. The message names the file and says why.
struct RescueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A reading that could not start: no thread could be made for its prep.
struct CannotStartReading : RescueError {
  using RescueError::RescueError;
};

}  // namespace ddv::rescue
