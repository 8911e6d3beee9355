// deduvidiro: turns a recording of a cassette data file into a FIAD file.
#include <unistd.h>

#include <memory>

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
in it, input ended); 3 saved, but incomplete or with records kept from two bad copies,
or only the header (a count of 0); 64 a wrong command line; 128 + the signal when
interrupted.
)";

}  // namespace

int main(int argc, char** argv) {
  ddv::CommandLine line("deduvidiro", kHelp);
  line.takeOperands([](const std::vector<std::string>& words) {
    if (!words.empty())
      throw ddv::UsageError(words[0], "takes no arguments: it asks for what it needs");
  });
  if (!line.parse(argc, argv)) return line.exitStatus();
  // A person at a terminal gets the screen; anything else (scripts, tests) the piped mode.
  std::unique_ptr<ddv::Display> display;
  const bool atTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (atTerminal) {
    if (const auto problem = ddv::TerminalDisplay::sizeProblem(STDOUT_FILENO)) {
      ddv::printMessage("deduvidiro", "", *problem);
      return ddv::kExitError;
    }
    display = std::make_unique<ddv::TerminalDisplay>(STDIN_FILENO, STDOUT_FILENO);
  } else {
    display = std::make_unique<ddv::PipedDisplay>();
  }
  // The waveform view opens a window around the text display; a person at a terminal
  // answers in the window, scripts still answer on standard input.
  display = std::make_unique<ddv::WindowDisplay>(std::move(display), atTerminal);
  ddv::installInterruptHandlers();
  auto state = std::make_unique<ddv::State>();
  ddv::Platform io(*display, ddv::installedDataFolder());
  const ddv::ProgramEnd end = ddv::runConversion(*state, io);
  if (!end.message.empty()) ddv::printMessage("deduvidiro", "", end.message);
  return end.status;
}
