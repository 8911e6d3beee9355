/*
 * Takes answers line by line from one stream, echoes them on the console, and writes the console's
 * text to the other stream at the end.
 */
#include "platform/piped_frontend.h"

#include <cerrno>
#include <string>

#include "platform/headless_frontend.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace ddv {

PipedFrontend::PipedFrontend(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

std::optional<std::string> PipedFrontend::readLine(Platform& io, std::size_t maxLength) {
  std::string line;
  bool gotAny = false;
  for (;;) {
    const int ch = std::fgetc(in_);
    if (ch == EOF) {
      // A signal that asks for no interrupt may cut the read short; the line then goes on with its
      // bytes kept.
      if (std::ferror(in_) && errno == EINTR && !interruptRequested()) {
        std::clearerr(in_);
        continue;
      }
      break;
    }
    gotAny = true;
    if (ch == '\n') break;
    // An overlong line is still read to its end, so its tail is not taken for the next answer.
    if (line.size() < maxLength) line += static_cast<char>(ch);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!gotAny) return std::nullopt;
  echoAnswer(io.console, line);
  return line;
}

void PipedFrontend::finish(Platform& io) {
  std::fputs(io.console.screenText().c_str(), out_);
  std::fflush(out_);
}

}  // namespace ddv
