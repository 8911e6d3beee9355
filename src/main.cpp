// deduvidiro: turns a recording of a cassette data file into a FIAD file.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "driver/driver.h"
#include "platform/program_end.h"
#include "platform/script/piped_display.h"
#include "platform/sdl/window_display.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_display.h"

namespace {

// The installed template files live in ../share/deduvidiro beside the program's folder.
std::filesystem::path dataFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path() / "share" / "deduvidiro";
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs("usage: deduvidiro   (no arguments: the program asks for what it needs)\n", stderr);
    return 64;
  }
  // A person at a terminal gets the screen; anything else (scripts, tests) the piped mode.
  std::unique_ptr<ddv::Display> display;
  const bool atTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (atTerminal) {
    if (const auto problem = ddv::TerminalDisplay::sizeProblem(STDOUT_FILENO)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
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
  ddv::ProgramEnd end;
  {
    ddv::Platform io(*display, dataFolder());
    try {
      ddv::runConversion(*state, io);
    } catch (const ddv::ProgramEnd& e) {
      end = e;
    } catch (const std::exception& e) {  // an unforeseen failure still restores the terminal
      end = ddv::ProgramEnd{ddv::kExitError, std::string("error: ") + e.what()};
    }
    io.input.close();
    io.display().finish(io.screen());
  }
  if (!end.message.empty()) std::fprintf(stderr, "deduvidiro: %s\n", end.message.c_str());
  return end.status;
}
