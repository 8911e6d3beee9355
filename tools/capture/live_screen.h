#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "capture/record_map.h"
#include "capture/recorder.h"

namespace ddv::capture {

// Everything the screen shows at one moment.
struct ScreenFacts {
  std::string take;  // the take's name
  int rate = 44100;
  TakeStatus status;
  std::optional<FilesRead> records;  // nothing when the live decoding is off
  std::string decodingStopped;       // why the live decoding stopped early, if it did
  std::string takeEnded;             // where among the records a take cut short ended, when it was
};

// The live screen's lines: elapsed time, a meter per channel, clipping, tape signal,
// warnings, the record map and what to do next.
std::vector<std::string> screenLines(const ScreenFacts& facts);
// The one line written every few seconds when standard error is no terminal.
std::string progressLine(const ScreenFacts& facts);
// Minutes, seconds and tenths: "1:05.3".
std::string clockText(double seconds);

// Shows the live screen on a terminal, drawn in place (the cursor goes back up over the
// last frame), at most 10 frames a second; elsewhere it writes a progress line every 5
// seconds of the take. The last frame (or line) stays where the user can read it.
class LiveScreen {
 public:
  LiveScreen(int fd, bool terminal);
  ~LiveScreen();
  LiveScreen(const LiveScreen&) = delete;
  LiveScreen& operator=(const LiveScreen&) = delete;

  // Whether a frame (or a progress line) is due now, `takeSeconds` into the take.
  bool due(double takeSeconds) const;
  void show(const ScreenFacts& facts);
  // The last frame, drawn whether due or not.
  void finish(const ScreenFacts& facts);

 private:
  void draw(const std::vector<std::string>& lines);

  int fd_;
  bool terminal_;
  std::size_t drawnLines_ = 0;
  std::chrono::steady_clock::time_point nextFrame_{};
  double nextProgress_ = 5;  // seconds of the take at which the next progress line is due
};

}  // namespace ddv::capture
