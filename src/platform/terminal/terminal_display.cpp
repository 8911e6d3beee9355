#include "platform/terminal/terminal_display.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/line_editor.h"
#include "platform/signals.h"
#include "platform/visible_text.h"
#include "platform/write_fully.h"

namespace ddv {
namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(33);  // about 30 frames a second

// Alternate screen on, automatic wrap off (the last cell of the screen must not scroll
// it), cursor hidden; and the reverse, colours reset.
constexpr char kTakeOver[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr char kGiveBack[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The terminal as we found it and as we run it. Kept here, not in the object, because the
// Ctrl-Z handler and std::terminate must be able to give it back; everything they call
// is safe in a signal handler.
struct TakenTerminal {
  int in = -1;
  int out = -1;
  bool haveModes = false;
  termios original{};
  termios raw{};
  volatile std::sig_atomic_t taken = 0;
};
TakenTerminal terminal;

volatile std::sig_atomic_t redrawWanted = 0;

// A failed write is left unsaid: the terminal is gone (hung up), with no one left to show
// anything to.
void writeAll(int fd, const char* data, std::size_t size) { (void)writeFully(fd, data, size); }

void takeOver() {
  if (terminal.haveModes) tcsetattr(terminal.in, TCSADRAIN, &terminal.raw);
  writeAll(terminal.out, kTakeOver, sizeof kTakeOver - 1);
  terminal.taken = 1;
  redrawWanted = 1;
}

void giveBack() {
  if (terminal.taken == 0) return;
  terminal.taken = 0;
  writeAll(terminal.out, kGiveBack, sizeof kGiveBack - 1);
  if (terminal.haveModes) tcsetattr(terminal.in, TCSADRAIN, &terminal.original);
}

void onResize(int) { redrawWanted = 1; }

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns, so the screen is redrawn
  sigaction(signal, &action, nullptr);
}

// Ctrl-Z: give the terminal back, stop, and take it over again when continued.
void onStop(int) {
  const int savedErrno = errno;
  giveBack();
  setHandler(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here until continued
  setHandler(SIGTSTP, onStop);
  takeOver();
  errno = savedErrno;
}

// The terminal's size when it is smaller than the screen. A terminal that does not tell
// its size gets the benefit of the doubt.
std::optional<winsize> smallSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  if (size.ws_col >= kColumns && size.ws_row >= kRows) return {};
  return size;
}

[[noreturn]] void onTerminate() {
  giveBack();
  std::abort();
}

}  // namespace

std::optional<std::string> TerminalDisplay::sizeProblem(int outFd) {
  const std::optional<winsize> size = smallSize(outFd);
  if (!size) return std::nullopt;
  return "the screen needs a terminal of at least 80 x 25 characters; this one is " +
         std::to_string(size->ws_col) + " x " + std::to_string(size->ws_row);
}

TerminalDisplay::TerminalDisplay(int inFd, int outFd, Options options)
    : in_(inFd), out_(outFd), options_(options) {
  terminal.in = inFd;
  terminal.out = outFd;
  terminal.haveModes = tcgetattr(inFd, &terminal.original) == 0;
  terminal.raw = terminal.original;
  // Keys come one by one and are not echoed, for the whole run, so keys typed during the
  // scan cannot write over the screen. ISIG stays: Ctrl-C raises SIGINT, Ctrl-Z SIGTSTP.
  // No flow control: Ctrl-S must not freeze the scan's output.
  terminal.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  terminal.raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  // Ctrl-\ would dump core past every restoring path: it is no key of ours.
  terminal.raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  terminal.raw.c_cc[VMIN] = 1;
  terminal.raw.c_cc[VTIME] = 0;
  std::set_terminate(onTerminate);
  setHandler(SIGWINCH, onResize);
  setHandler(SIGTSTP, onStop);
  takeOver();
  active_ = true;
}

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::restore() {
  if (!active_) return;
  active_ = false;
  discardTypeahead();  // typed during the last moments: not for the shell
  setHandler(SIGTSTP, SIG_DFL);
  setHandler(SIGWINCH, SIG_DFL);
  giveBack();
}

void TerminalDisplay::draw(const Console& console, bool showCursor) {
  if (redrawWanted != 0) {
    redrawWanted = 0;
    screen_.invalidate();
    const std::optional<winsize> small = smallSize(out_);
    shrunk_ = small.has_value();
    if (shrunk_) {
      // Shrunk while running: a note instead of a garbled screen, until it grows back.
      const std::string note =
          "\x1b[0m\x1b[2J\x1b[HThis terminal is " + std::to_string(small->ws_col) + " x " +
          std::to_string(small->ws_row) + ";\r\ndeduvidiro needs 80 x 25.\r\nEnlarge it to go on.";
      writeAll(out_, note.data(), note.size());
    }
  }
  drawnChanges_ = console.changes();
  nextDraw_ = std::chrono::steady_clock::now() + kFrameInterval;
  if (shrunk_) return;
  const std::string bytes = screen_.frame(console, showCursor);
  writeAll(out_, bytes.data(), bytes.size());
}

void TerminalDisplay::refresh(Screen screen) {
  // Called every few thousand samples: two loads and a compare when nothing changed.
  if (redrawWanted == 0 && screen.console.changes() == drawnChanges_) return;
  if (std::chrono::steady_clock::now() < nextDraw_) return;
  draw(screen.console, false);
}

LineEditor::Step TerminalDisplay::feedKept(LineEditor& editor) {
  while (!typedAhead_.empty()) {
    const auto byte = static_cast<unsigned char>(typedAhead_.front());
    typedAhead_.erase(0, 1);
    const LineEditor::Step step = editor.feed(byte);
    if (step != LineEditor::Step::kMore) return step;
  }
  return LineEditor::Step::kMore;
}

std::optional<std::string> TerminalDisplay::readLine(Screen screen, std::size_t maxLength) {
  LineEditor editor(screen.console, maxLength);
  for (;;) {
    switch (feedKept(editor)) {
      case LineEditor::Step::kLineDone:
        return editor.text();
      case LineEditor::Step::kInputEnded:
        return std::nullopt;
      case LineEditor::Step::kMore:
        break;
    }
    if (interruptRequested()) return std::nullopt;
    draw(screen.console, true);
    // The ending signals are held from the look at the flag until the wait has begun (ppoll
    // lets them in and waits in one step): a Ctrl-C that came in between, just as the
    // question appeared, would have been noted and then waited through, for ever.
    int ready = 0;
    {
      const SignalsHeld held;
      if (interruptRequested()) return std::nullopt;
      pollfd waiting{in_, POLLIN, 0};
      ready = ::ppoll(&waiting, 1, nullptr, &held.before());
    }                                           // pthread_sigmask leaves errno as ppoll set it
    if (ready < 0 && errno == EINTR) continue;  // a signal: an interrupt, a resize, a Ctrl-Z
    char keys[256];
    const ssize_t got = ready < 0 ? -1 : ::read(in_, keys, sizeof keys);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // the keyboard is gone: the end of input
    typedAhead_.append(keys, static_cast<std::size_t>(got));
  }
}

LineEditor::Step TerminalDisplay::feedTypedKeys(LineEditor& editor) {
  pollfd waiting{in_, POLLIN, 0};
  if (::poll(&waiting, 1, 0) > 0) {
    char keys[256];
    const ssize_t got = ::read(in_, keys, sizeof keys);
    if (got == 0) return LineEditor::Step::kInputEnded;
    if (got > 0) typedAhead_.append(keys, static_cast<std::size_t>(got));
  }
  return feedKept(editor);
}

void TerminalDisplay::discardTypeahead() {
  typedAhead_.clear();
  tcflush(in_, TCIFLUSH);
}

void TerminalDisplay::finish(Screen screen) {
  if (!active_) return;
  restore();
  if (options_.finalScreen != nullptr) {
    const std::string text = visibleScreenText(screen.console);
    std::fputs(text.c_str(), options_.finalScreen);
    std::fflush(options_.finalScreen);
    return;
  }
  const std::string text = colouredScreenText(screen.console, options_.colours);
  writeAll(out_, text.data(), text.size());
}

}  // namespace ddv
