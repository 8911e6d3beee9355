#pragma once

#include <string>

namespace ddv {

// A progress bar on standard error, one stage after another. It draws only on a terminal
// and for a long recording, so the work code can always report to it.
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
  void update(double fraction);
  // Clears the bar's line, so the report that follows starts on a clean line.
  void finish();

 private:
  bool terminal_;
  bool visible_ = false;
  bool drawn_ = false;
  int shownPercent_ = -1;
  std::string stage_;
};

}  // namespace ddv
