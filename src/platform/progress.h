#pragma once

#include <atomic>
#include <exception>
#include <string>

namespace ddv {

// What update() throws once the work it follows has been called off.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "called off"; }
};

// A progress bar on standard error, one stage after another. It draws only on a terminal
// and for a long recording, so the work code can always report to it. The work reports
// often (every block it reads), so the bar is also where work that is no longer wanted
// is stopped: see stopWhen().
class Progress {
 public:
  // `terminal`: whether standard error is a terminal that the bar may be drawn on.
  explicit Progress(bool terminal = false) : terminal_(terminal) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Tells how long the recording is: the bar shows for a minute of sound or more.
  void setLength(double seconds) { visible_ = terminal_ && seconds >= 60; }
  void stage(std::string name);
  // How far the current stage is, 0 to 1; redraws only when the shown percentage changes.
  // Throws Cancelled once the flag given to stopWhen() is set.
  void update(double fraction);
  // Clears the bar's line, so the report that follows starts on a clean line.
  void finish();

  // From now on, update() throws Cancelled as soon as `stop` is set (from any thread).
  void stopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  const std::atomic<bool>* stop_ = nullptr;
  bool terminal_;
  bool visible_ = false;
  bool drawn_ = false;
  int shownPercent_ = -1;
  std::string stage_;
};

}  // namespace ddv
