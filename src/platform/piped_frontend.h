#pragma once

#include <cstdio>

#include "platform/frontend.h"

namespace ddv {

// For scripts: answers are read line by line from standard input (the end of input reads
// as an empty line), nothing but the final screen is written: when the program ends its
// 25 rows go to standard output as plain text, trailing blanks trimmed.
class PipedFrontend : public Frontend {
 public:
  explicit PipedFrontend(std::FILE* in = stdin, std::FILE* out = stdout);
  std::optional<std::string> readLine(Platform& io, std::size_t maxLength) override;
  void finish(Platform& io) override;

 private:
  std::FILE* in_;
  std::FILE* out_;
};

}  // namespace ddv
