/*
 * Words made only of plain characters stay bare and the rest go in single quotes, so that joined
 * arguments split back as given.
 */
#include "platform/shell_words.h"

#include <string_view>

namespace ddv {
namespace {

bool shellSafe(const std::string& name) {
  // Left bare, an empty word would vanish from the line.
  if (name.empty()) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("._/+-=,:@%").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string shellQuoted(const std::string& name) {
  if (shellSafe(name)) return name;
  std::string quoted = "'";
  // No escape works within single quotes: a'b becomes 'a'\''b'.
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string givenCommandLine(const std::string& program, int argc, char** argv) {
  std::string line = program;
  for (int i = 1; i < argc; ++i) line += " " + shellQuoted(argv[i]);
  return line;
}

}  // namespace ddv
