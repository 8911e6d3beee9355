// deduvidiro: turns a recording of a cassette data file into a FIAD file.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "driver/driver.h"
#include "platform/piped_frontend.h"
#include "platform/program_end.h"
#include "platform/signals.h"
#include "platform/terminal_frontend.h"
#include "platform/sdl/window_frontend.h"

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
  std::unique_ptr<ddv::Frontend> frontend;
  const bool atTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (atTerminal) {
    if (const auto problem = ddv::TerminalFrontend::sizeProblem(STDOUT_FILENO)) {
      std::fprintf(stderr, "%s\n", problem->c_str());
      return ddv::kExitError;
    }
    frontend = std::make_unique<ddv::TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
  } else {
    frontend = std::make_unique<ddv::PipedFrontend>();
  }
  // The waveform view opens a window around the text front end; a person at a terminal
  // answers in the window, scripts still answer on standard input.
  frontend = std::make_unique<ddv::WindowFrontend>(std::move(frontend), atTerminal);
  ddv::installInterruptHandlers();
  auto state = std::make_unique<ddv::State>();
  ddv::ProgramEnd end;
  {
    ddv::Platform io(*frontend, dataFolder());
    try {
      ddv::runConversion(*state, io);
    } catch (const ddv::ProgramEnd& e) {
      end = e;
    } catch (const std::exception& e) {  // an unforeseen failure still restores the terminal
      end = ddv::ProgramEnd{ddv::kExitError, std::string("error: ") + e.what()};
    }
    io.input.close();
    io.frontend().finish(io);
  }
  if (!end.message.empty()) std::fprintf(stderr, "deduvidiro: %s\n", end.message.c_str());
  return end.status;
}
