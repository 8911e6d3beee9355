/*
 * Feeds word lists through the tool's own option table and checks the Options that come out, or
 * the reason given when the words are refused. Each call of parse starts from fresh Options, so
 * nothing set by one command line reaches the next. Settings left unset stay empty or automatic
 * and are resolved later for the mode in use, as targetSwingOf does for the swing.
 */
#include "prep/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_words.h"

namespace ddv::prep {
namespace {

// The command line as the tool reads it; throws UsageError as the tool would report it.
Options parse(std::vector<std::string> words) {
  // addOptions ties the options to o, and reading the words then fills it, so this order matters.
  Options o;
  CommandLine line("deduvidiro-prep", usageText());
  addOptions(line, o);
  test::readCommandLine(line, std::move(words));
  return o;
}

TEST(Options, DefaultsAreTheMeasuredChoices) {
  const Options o = parse({"in.flac", "out.wav"});
  EXPECT_EQ(o.input, "in.flac");
  EXPECT_EQ(o.output, "out.wav");
  EXPECT_EQ(o.settings.choice, ChannelChoice::kBest);
  EXPECT_FALSE(o.settings.lowPassHz.has_value());  // each mode's own measured default
  EXPECT_EQ(o.settings.mode, Mode::kAuto);
  // No --level was given, so the swing depends on the mode asked about: 90 when rebuilding, 60
  // when filtering.
  EXPECT_EQ(targetSwingOf(o.settings, Mode::kRebuild), 90);
  EXPECT_EQ(targetSwingOf(o.settings, Mode::kFiltered), 60);
  EXPECT_TRUE(o.settings.removeHum);
  EXPECT_FALSE(o.analyse);
  EXPECT_TRUE(o.settings.fixSpeed);
  EXPECT_FALSE(o.quiet);
}

TEST(Options, EachOptionSetsItsSetting) {
  // Mixes the ways to write a value: after a short name, after an equals sign and as the next
  // word.
  Options o = parse({"-c", "2", "--lowpass=3000", "--level", "80", "--no-rebuild", "--keep-speed",
                     "-q", "a", "b"});
  EXPECT_EQ(o.settings.choice, ChannelChoice::kNamed);
  // Channels count from 1 on the command line and from 0 in the settings.
  EXPECT_EQ(o.settings.channel, 1u);
  EXPECT_EQ(o.settings.lowPassHz, 3000.0);
  EXPECT_EQ(o.settings.targetSwing, 80.0);
  EXPECT_EQ(o.settings.mode, Mode::kFiltered);
  EXPECT_FALSE(o.settings.fixSpeed);
  EXPECT_TRUE(o.quiet);
  // Options may also follow the file names.
  o = parse({"a", "b", "--mix", "-l", "0"});
  EXPECT_EQ(o.settings.choice, ChannelChoice::kMix);
  // Zero is a value of its own here, distinct from the empty setting that leaves the choice to the
  // mode.
  EXPECT_EQ(o.settings.lowPassHz, 0.0);
  o = parse({"--difference", "--crossing", "--keep-hum", "--report", "r.json", "a", "b"});
  EXPECT_EQ(o.settings.choice, ChannelChoice::kDifference);
  EXPECT_EQ(o.settings.mode, Mode::kCrossing);
  EXPECT_FALSE(o.settings.removeHum);
  EXPECT_EQ(o.reportPath, "r.json");
  // With --analyse a single name is enough, since no WAV file is named.
  o = parse({"--analyse", "take.flac"});
  EXPECT_TRUE(o.analyse);
  EXPECT_EQ(o.input, "take.flac");
}

TEST(Options, WrongCommandLinesAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> words;
    const char* reason;
  };
  // Each reason is a part of the message, so the wording around it may change. A short option is
  // reported under its long name: -l x complains of --lowpass. The -5 after --lowpass is taken as
  // its value and refused as such, not read as an unknown option.
  const Case cases[] = {
      {{}, "one recording to read and one WAV file to write"},
      {{"only.wav"}, "one recording"},
      {{"a", "b", "c"}, "one recording"},
      {{"--channel", "0", "a", "b"}, "--channel: wants a whole number from 1 to 1024"},
      {{"--channel", "two", "a", "b"}, "not 'two'"},
      {{"--level", "200", "a", "b"}, "--level: wants a number from 1 to 127"},
      {{"--lowpass", "-5", "a", "b"}, "--lowpass: "},
      {{"-l", "x", "a", "b"}, "--lowpass: wants a number"},
      {{"--colour", "a", "b"}, "--colour: no such option"},
      {{"-z", "a", "b"}, "-z: no such option"},
      {{"a", "b", "--channel"}, "--channel: needs a value"},
      {{"--analyse", "a", "b"}, "--analyse reads one recording"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.words);
      // Reached when parse did not throw; an exception of another type is not caught below and
      // fails the test too.
      ADD_FAILURE() << "accepted: " << testing::PrintToString(c.words);
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ddv::prep
