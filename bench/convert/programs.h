#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ddv::bench {

// The program `name` in the folder of the running benchmark (the build's bin/).
std::string programBeside(const char* name);

// Writes `bytes` to the file `name`.
void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// Whether the files `a` and `b` hold the same bytes.
bool sameFile(const std::string& a, const std::string& b);

// Runs `work` in a child process and waits for it; true when it returned. A program started
// later counts the peak memory of the one that starts it in its own, so a benchmark that
// measures memory makes its large inputs in a child and stays small.
bool inChildProcess(const std::function<void()>& work);

// Runs `program` with `arguments`, standard input from the file `input` and standard
// output and error to /dev/null; returns the wall time in seconds, or a negative number
// when it could not be run or ended with another status than `expected`.
double timedRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, int expected);

// The same, with the program's peak resident memory.
struct Run {
  double seconds = -1;  // negative: not run, or another status than expected
  long peakKb = 0;
  double cpuSeconds = 0;  // user and system time of all its threads
};
Run measuredRun(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input, int expected);

// Every run of `program` (one per list of arguments) started at once, each measured from
// that start to its own end.
std::vector<Run> measuredRunsAtOnce(const std::string& program,
                                    const std::vector<std::vector<std::string>>& arguments,
                                    const std::string& input, int expected);

// With `expected` kAnyEnd, any status but 1 (an error) and 64 (a wrong command line).
inline constexpr int kAnyEnd = -1;

// The faster of two runs; a failed run (negative time) only when both failed. `first`
// tells that `a` is no run yet.
Run best(const Run& a, const Run& b, bool first);

// A folder of the benchmark's own in the temporary folder, made the current one; left and
// removed, on every way out of the run, by the destructor (kept when DDV_BENCH_KEEP is
// set, for a look at the files).
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& name);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

 private:
  std::string path_;
};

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
