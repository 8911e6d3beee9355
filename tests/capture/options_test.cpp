/*
 * Checks how the recorder's command line becomes an Options value and which complaint a wrong one
 * gets. Both tests go through parse(), which runs the option table, the word reader and the
 * operand check in one go, so a case may fail in any of them. Accepted lines are compared field by
 * field, and refused ones by a piece of the thrown reason.
 */
#include "capture/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_words.h"

namespace ddv::capture {
namespace {

// The command line as the tool reads it; throws UsageError as the tool would report it.
Options parse(std::vector<std::string> words) {
  Options o;
  CommandLine line("deduvidiro-capture", usageText());
  // The options have to be declared on the line before its words are read. takeOutput comes last
  // because it works on the operands that reading leaves over.
  addOptions(line, o);
  test::readCommandLine(line, std::move(words));
  takeOutput(line.operands(), o);
  return o;
}

TEST(CaptureOptions, DefaultsAndEveryOption) {
  const Options plain = parse({"take1.flac"});
  EXPECT_EQ(plain.output, "take1.flac");
  EXPECT_EQ(plain.format, TakeFormat::kFlac);
  EXPECT_EQ(plain.device, "");
  EXPECT_EQ(plain.rate, 44100);
  EXPECT_EQ(plain.channels, 2);
  EXPECT_EQ(plain.stopAfterSilence, 40);  // longer than the gaps of a side
  EXPECT_EQ(plain.maxMinutes, 0);
  EXPECT_TRUE(plain.receiver);

  // Mixes the two spellings, "--rate=48000" and "--channels 1", and an upper-case ending, which
  // must still choose WAV.
  const Options o =
      parse({"--device", "hw:1", "--rate=48000", "--channels", "1", "--stop-after-silence", "2.5",
             "--max-minutes=30", "--label", "Side A", "--note=deck 2", "T.WAV"});
  EXPECT_EQ(o.device, "hw:1");
  EXPECT_EQ(o.rate, 48000);
  EXPECT_EQ(o.channels, 1);
  EXPECT_EQ(o.stopAfterSilence, 2.5);
  EXPECT_EQ(o.maxMinutes, 30);
  EXPECT_EQ(o.format, TakeFormat::kWav);
  EXPECT_EQ(o.label, "Side A");
  EXPECT_EQ(o.note, "deck 2");
  EXPECT_EQ(o.rescueFolder, "");
  // --archive fills the same folder field as --rescue and also sets a flag, which is why the two
  // can't be given together.
  const Options bag = parse({"--archive", "side-a/", "t.flac"});
  EXPECT_EQ(bag.rescueFolder, "side-a/");
  EXPECT_TRUE(bag.archive);
  EXPECT_TRUE(bag.receiver);
  EXPECT_FALSE(parse({"--rescue", "side-a/", "--no-receiver", "t.flac"}).receiver);
  // Listing devices is the one use here that needs no file to record into.
  EXPECT_TRUE(parse({"--list-devices"}).listDevices);
}

TEST(CaptureOptions, WrongCommandLinesSayWhy) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "give one file to record into"},
      {{"a.wav", "b.wav"}, "give one file to record into"},
      {{"take.mp3"}, "the take's name must end in .wav or .flac"},
      {{".wav"}, "must end in .wav or .flac"},
      {{"--channels", "3", "t.wav"}, "wants a whole number from 1 to 2"},
      {{"--rate", "fast", "t.wav"}, "wants a whole number from 8000 to 192000"},
      {{"--stop-after-silence", "-1", "t.wav"}, "wants a number"},
      {{"--label", "a\tb", "t.wav"}, "holds a control character"},
      {{"--note", "a\nb", "t.wav"}, "holds a control character"},
      {{"--rescue", "side", "t.wav"}, "names a folder, ending in /"},
      {{"--rescue", "a/", "--archive", "b/", "t.wav"}, "give --rescue or --archive, once"},
  };
  for (const auto& [words, message] : cases) {
    try {
      parse(words);
      // Reached only when nothing was thrown. The empty case has no words[0], so it gets a name of
      // its own.
      ADD_FAILURE() << "accepted: " << (words.empty() ? "(nothing)" : words[0]);
    } catch (const UsageError& e) {
      EXPECT_NE(e.reason.find(message), std::string::npos) << e.reason;
    }
  }
}

}  // namespace
}  // namespace ddv::capture
