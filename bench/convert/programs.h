#pragma once

#include <string>
#include <vector>

namespace ddv::bench {

// Runs `program` with `arguments`, standard input from the file `input` and standard
// output and error to /dev/null; returns the wall time in seconds, or a negative number
// when it could not be run or ended with another status than `expected`.
double timedRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, int expected);

// The same, with the program's peak resident memory.
struct Run {
  double seconds = -1;  // negative: not run, or another status than expected
  long peakKb = 0;
};
Run measuredRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, int expected);

// A virtual X display of its own for the window's measurement: started on a free number
// when Xvfb is installed, stopped by the destructor. `display()` is empty when none runs.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
};

}  // namespace ddv::bench
