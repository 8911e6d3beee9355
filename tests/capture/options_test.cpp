#include "capture/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ddv::capture {
namespace {

Options parse(std::vector<std::string> words) {
  words.insert(words.begin(), "deduvidiro-capture");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(CaptureOptions, DefaultsAndEveryOption) {
  const Options plain = parse({"take1.flac"});
  EXPECT_EQ(plain.output, "take1.flac");
  EXPECT_EQ(plain.format, TakeFormat::kFlac);
  EXPECT_EQ(plain.device, "");
  EXPECT_EQ(plain.rate, 44100);
  EXPECT_EQ(plain.channels, 2);
  EXPECT_EQ(plain.stopAfterSilence, 5);
  EXPECT_EQ(plain.maxMinutes, 0);

  const Options o = parse({"--device", "hw:1", "--rate=48000", "--channels", "1",
                           "--stop-after-silence", "2.5", "--max-minutes=30", "T.WAV"});
  EXPECT_EQ(o.device, "hw:1");
  EXPECT_EQ(o.rate, 48000);
  EXPECT_EQ(o.channels, 1);
  EXPECT_EQ(o.stopAfterSilence, 2.5);
  EXPECT_EQ(o.maxMinutes, 30);
  EXPECT_EQ(o.format, TakeFormat::kWav);
  EXPECT_TRUE(parse({"--list-devices"}).listDevices);
}

TEST(CaptureOptions, WrongCommandLinesSayWhy) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "give one file to record into"},
      {{"a.wav", "b.wav"}, "give one file to record into"},
      {{"take.mp3"}, "take.mp3: the take's name must end in .wav or .flac"},
      {{".wav"}, "must end in .wav or .flac"},
      {{"--channels", "3", "t.wav"}, "--channels wants a number from 1 to 2"},
      {{"--channels", "1.5", "t.wav"}, "--channels wants 1 or 2"},
      {{"--rate", "fast", "t.wav"}, "--rate wants a number from 8000 to 192000, not 'fast'"},
      {{"--stop-after-silence", "-1", "t.wav"}, "--stop-after-silence wants a number"},
      {{"--device"}, "--device needs a value"},
      {{"--loud", "t.wav"}, "unknown option '--loud'"},
  };
  for (const auto& [words, message] : cases) {
    try {
      parse(words);
      ADD_FAILURE() << "accepted: " << (words.empty() ? "(nothing)" : words[0]);
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ddv::capture
