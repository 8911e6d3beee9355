// deduvidiro: turns a recording of a cassette data file into a FIAD file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "driver/conversion_runner.h"
#include "platform/command_line.h"
#include "platform/data_folder.h"
#include "platform/program_end.h"
#include "platform/script/piped_display.h"
#include "platform/sdl/window_display.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_display.h"

namespace {

constexpr const char* kHelp = R"(usage: deduvidiro
       deduvidiro --help | --version

Turns a recording of a cassette data file (a WAV file, 8-bit unsigned mono) into a
FIAD file. It takes no other arguments: it asks for the name of the recording, whether
to show the waveform, and the name to save the file as. Scripts answer on standard
input, for example

    printf 'tape\nn\nGAME\n' | deduvidiro

converts tape.wav without the waveform and saves GAME.

Exit status: 0 saved, or ended by the user; 1 a file, the terminal or the display
failed; 2 ended without a file (no recording, a format to prepare first, no tape file
in it, input ended); 3 saved, but incomplete, with records kept from two bad copies
or read after a break in the recording, or only the header (a count of 0); 64 a wrong
command line; 128 + the signal when interrupted.

At a terminal the screen is shown whenever standard input is the terminal; standard
output then receives the final screen as plain text if it goes elsewhere (a pipe, a
log). NO_COLOR (set to anything) turns the colours off; TERM=dumb gives plain lines.
)";

// Where the screen goes for a person at the keyboard: standard output when it is the
// terminal, else the controlling terminal itself. -1 when there is none.
int screenTerminal() {
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  ddv::CommandLine line("deduvidiro", kHelp);
  line.takeOperands([](const std::vector<std::string>& words) {
    if (!words.empty())
      throw ddv::UsageError(words[0], "takes no arguments: it asks for what it needs");
  });
  if (!line.parse(argc, argv)) return line.exitStatus();
  // A person at the keyboard gets the screen, even when standard output goes to a pipe or
  // a log; a terminal that cannot place text gets plain lines; scripts the piped mode.
  const bool keyboard = isatty(STDIN_FILENO) != 0;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  const int screenFd = keyboard && !dumb ? screenTerminal() : -1;
  std::unique_ptr<ddv::Display> display;
  if (screenFd >= 0) {
    if (const auto problem = ddv::TerminalDisplay::sizeProblem(screenFd)) {
      ddv::printMessage("deduvidiro", "", *problem);
      return ddv::kExitError;
    }
    ddv::TerminalDisplay::Options options;
    options.colours = std::getenv("NO_COLOR") == nullptr;
    if (screenFd != STDOUT_FILENO) options.finalScreen = stdout;
    display = std::make_unique<ddv::TerminalDisplay>(STDIN_FILENO, screenFd, options);
  } else {
    display = std::make_unique<ddv::PipedDisplay>(stdin, stdout, keyboard);
  }
  // The waveform view opens a window around the text display; a person at the keyboard
  // answers in the window or at the terminal, scripts still answer on standard input.
  display = std::make_unique<ddv::WindowDisplay>(std::move(display), screenFd >= 0);
  ddv::installInterruptHandlers();
  auto state = std::make_unique<ddv::State>();
  ddv::ConverterHost host(*display, ddv::installedDataFolder());
  const ddv::ProgramEnd end = ddv::runConversion(*state, host);
  if (!end.message.empty()) ddv::printMessage("deduvidiro", "", end.message);
  for (const std::string& notice : state->notices) ddv::printMessage("deduvidiro", "", notice);
  return end.status;
}
