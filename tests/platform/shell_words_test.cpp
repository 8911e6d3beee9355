/*
 * Checks how words are written so that a shell reads them back: harmless ones stay bare, the
 * others go in single quotes, and a command line joins them with spaces.
 */
#include "platform/shell_words.h"

#include <gtest/gtest.h>

#include <string>

namespace ddv {
namespace {

// A quote inside a name closes the quotes, stands escaped and opens them again; an empty name
// needs '' to remain a word.
TEST(ShellWords, ANameIsQuotedOnlyWhereAShellWouldTakeItApart) {
  const struct {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"side-1.wav", "side-1.wav"},
      {"out/GAME_files/", "out/GAME_files/"},
      {"a=b,c:d@e%f+g", "a=b,c:d@e%f+g"},
      {"my side.wav", "'my side.wav'"},
      {"it's.wav", "'it'\\''s.wav'"},
      {"$HOME", "'$HOME'"},
      {"*.wav", "'*.wav'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(shellQuoted(c.name), c.quoted) << c.name;
}

TEST(ShellWords, TheCommandLineAsGivenEachWordAsAShellReadsItBack) {
  std::string words[] = {"/usr/bin/deduvidiro-rescue", "my side.wav", "-o", "out/"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
  // The name passed in stands in for the path in argv[0].
  EXPECT_EQ(givenCommandLine("deduvidiro-rescue", 4, argv),
            "deduvidiro-rescue 'my side.wav' -o out/");
  EXPECT_EQ(givenCommandLine("deduvidiro-rescue", 1, argv), "deduvidiro-rescue");
}

}  // namespace
}  // namespace ddv
