/*
 * Turns one moment of a take into text: a block of lines redrawn in place on a terminal, or a
 * single progress line elsewhere. The caller asks due(), then show() sets when the next output is
 * due and writes this one; finish() writes once more without asking. The functions that build the
 * text here keep nothing between calls, so what must be remembered sits in LiveScreen: the time of
 * the next output and the number of rows drawn. Redrawing relies on nothing else moving the cursor
 * between frames.
 */
#include "capture/live_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/write_fully.h"

namespace ddv::capture {
namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(100);
// The header starts nextProgress_ at the same 5 seconds; change both together, or the first line
// falls out of step with the rest.
constexpr double kProgressSeconds = 5;
constexpr int kBarWidth = 30;
constexpr double kBarFloorDb = -60;  // the meter's left end
constexpr std::size_t kMapWidth = 64;
constexpr std::size_t kFilesShown = 6;

// The pattern's conversions must take doubles; one with a single conversion ignores b. Text beyond
// 63 characters is cut, not overrun.
std::string format(const char* pattern, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// A level in dBFS, right-aligned in six places for the screen, or as short as it goes.
std::string dbText(double db, bool aligned = true) {
  // The padded form is six characters wide like %6.1f, so the columns after it stay put when a
  // channel falls silent.
  if (db <= kSilentDb) return aligned ? "  -inf" : "-inf";
  return format(aligned ? "%6.1f" : "%.1f", db);
}

// Maps -60 to 0 dBFS onto the bar linearly: a peak of -30 gives 0.5, so 15 of 30 places are
// filled. The clamp keeps both string lengths from going negative, whatever the level.
std::string bar(double peakDb) {
  const double fraction = std::clamp((peakDb - kBarFloorDb) / -kBarFloorDb, 0.0, 1.0);
  const auto filled = static_cast<int>(std::lround(fraction * kBarWidth));
  return "|" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "|";
}

std::string channelName(std::size_t channel, std::size_t channels) {
  if (channels == 1) return "Mono ";
  return channel == 0 ? "Left " : "Right";
}

// The order of the tests matters: the count of silent seconds is shown only once a signal has been
// heard and then lost.
std::string signalLine(const TakeStatus& s) {
  if (s.signalNow) return "Tape signal: yes, the cell rhythm is heard";
  if (!s.signalHeard) return "Tape signal: not yet (press play on the deck)";
  std::string line = "Tape signal: none for " + format("%.1f", s.secondsWithoutSignal) + " s";
  if (s.stopAfterSilence > 0)
    line += " (the take stops after " + format("%g", s.stopAfterSilence) + " s)";
  return line;
}

// Clipping goes before a low level, so one warning at most is shown; an empty string means there
// is none.
std::string warningLine(const TakeStatus& s) {
  if (s.clippingNow) return "CLIPPING: turn the level down";
  if (levelLow(s)) return "Level low: turn it up (peaks should reach -12 to -3 dBFS)";
  return "";
}

// A failed write is left unsaid: the terminal is gone, and nobody is left to read the screen.
void writeAll(int fd, const std::string& text) { (void)writeFully(fd, text.data(), text.size()); }

// Asked anew for each frame, so a resized window is followed. A reported width of 0 also falls
// back to 80, since draw() subtracts one from an unsigned number.
std::size_t terminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace

// Works in whole tenths, rounded down, so the parts always agree: 65.37 seconds become 653 tenths,
// shown as 1:05.3. Minutes run on past 59, with no hours.
std::string clockText(double seconds) {
  const auto tenths = static_cast<long long>(std::floor(seconds * 10));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

std::vector<std::string> screenLines(const ScreenFacts& facts) {
  const TakeStatus& s = facts.status;
  std::vector<std::string> lines;
  lines.push_back("Recording " + facts.take + "  " + clockText(s.seconds) + "  (" +
                  std::to_string(facts.rate) + " Hz, 16 bits)");
  for (std::size_t c = 0; c < s.levels.size(); ++c) {
    lines.push_back(channelName(c, s.levels.size()) + "  peak " + dbText(s.levels[c].peakDb) +
                    " dBFS  RMS " + dbText(s.levels[c].rmsDb) + " dBFS  " +
                    bar(s.levels[c].peakDb));
  }
  lines.push_back("Clipped samples: " + std::to_string(s.clipped));
  lines.push_back(signalLine(s));
  // Added even when empty, so the lines below don't jump as a warning comes and goes.
  lines.push_back(warningLine(s));
  if (facts.records) {
    // The last few files, the map of the one being read: a side holds up to 40.
    const std::vector<std::string> files = fileLines(*facts.records);
    // With nine lines and six shown, first is 3: the screen says "(3 files before)" and goes on
    // from the fourth.
    const std::size_t first = files.size() > kFilesShown ? files.size() - kFilesShown : 0;
    if (first > 0) lines.push_back("(" + std::to_string(first) + " files before)");
    lines.insert(lines.end(), files.begin() + static_cast<std::ptrdiff_t>(first), files.end());
    if (!facts.records->empty()) {
      const RecordMap& last = facts.records->back();
      for (const std::string& row : mapRows(last, kMapWidth)) lines.push_back("  " + row);
      if (last.finished) {
        lines.push_back("File " + std::to_string(facts.records->size()) +
                        " is complete. A side goes on: more files may follow.");
      }
    }
    if (!facts.takeEnded.empty()) lines.push_back("The take ended " + facts.takeEnded + ".");
  }
  lines.push_back("q or Enter ends the take and keeps it (so does Ctrl-C).");
  return lines;
}

std::string progressLine(const ScreenFacts& facts) {
  const TakeStatus& s = facts.status;
  std::string line = clockText(s.seconds) + " recorded; peak";
  for (std::size_t c = 0; c < s.levels.size(); ++c) {
    line += (c == 0 ? " " : " / ") + dbText(s.levels[c].peakDb, false);
  }
  line += " dBFS; clipped " + std::to_string(s.clipped);
  line += s.signalNow ? "; tape signal" : "; no tape signal";
  if (const std::string warning = warningLine(s); !warning.empty()) line += "; " + warning;
  // back() needs fileLines to return at least one line, even before the first file is found.
  if (facts.records) line += "; " + fileLines(*facts.records).back();
  return line;
}

LiveScreen::LiveScreen(int fd, bool terminal) : fd_(fd), terminal_(terminal) {
  if (terminal_) writeAll(fd_, "\x1b[?25l");  // no cursor blinking over the meters
}

LiveScreen::~LiveScreen() {
  if (terminal_) writeAll(fd_, "\x1b[?25h");
}

// A terminal is paced by the steady clock, while progress lines follow the take's own time, so
// those stand still when the take does.
bool LiveScreen::due(double takeSeconds) const {
  if (!terminal_) return takeSeconds >= nextProgress_;
  return std::chrono::steady_clock::now() >= nextFrame_;
}

void LiveScreen::show(const ScreenFacts& facts) {
  if (!terminal_) {
    // Goes to the next multiple of five after the present time: at 12.3 seconds the next line is
    // due at 15. Lines missed in a long pause are skipped, not made up for.
    nextProgress_ = (std::floor(facts.status.seconds / kProgressSeconds) + 1) * kProgressSeconds;
    writeAll(fd_, "deduvidiro-capture: " + progressLine(facts) + "\n");
    return;
  }
  nextFrame_ = std::chrono::steady_clock::now() + kFrameInterval;
  draw(screenLines(facts));
}

void LiveScreen::finish(const ScreenFacts& facts) {
  if (terminal_) {
    draw(screenLines(facts));
  } else {
    writeAll(fd_, "deduvidiro-capture: " + progressLine(facts) + "\n");
  }
}

void LiveScreen::draw(const std::vector<std::string>& lines) {
  // Lines are cut to the terminal's width, so none wraps and the way back up is exact.
  const std::size_t width = terminalWidth(fd_) - 1;
  std::string frame;
  // Each line ends in a newline, so the cursor rests one row below the frame, and going up by the
  // number of lines drawn reaches its first row.
  if (drawnLines_ > 0) frame += "\r\x1b[" + std::to_string(drawnLines_) + "A";
  for (const std::string& line : lines) frame += line.substr(0, width) + "\x1b[K\n";
  // A frame shorter than the last clears what is left below it.
  if (lines.size() < drawnLines_) frame += "\x1b[J";
  writeAll(fd_, frame);
  drawnLines_ = lines.size();
}

}  // namespace ddv::capture
