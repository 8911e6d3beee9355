#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.h"

namespace ddv::test {

// A command line as `main` receives it, for the tests of option reading: argv()[0] is the
// program's name, then the words, then the null pointer getopt expects.
class CommandWords {
 public:
  CommandWords(const std::string& program, std::vector<std::string> words)
      : words_(std::move(words)) {
    words_.insert(words_.begin(), program);
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  CommandWords(const CommandWords&) = delete;
  CommandWords& operator=(const CommandWords&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Reads `words` as the program's main would (its name first), throwing UsageError.
inline void readCommandLine(CommandLine& line, std::vector<std::string> words) {
  CommandWords argv(line.program(), std::move(words));
  line.read(argv.argc(), argv.argv());
}

}  // namespace ddv::test
