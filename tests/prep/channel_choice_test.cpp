/*
 * Makes synthetic channels of tape signal, noise and silence, scores them with tapeBandScore and
 * checks that bestChannel picks the expected index. The contents are paired so that loudness alone
 * would mislead: noise of 0.2 rms stands against tape swinging by 0.01. A last test checks the
 * mean that mixChannels takes.
 */
#include "prep/channel_choice.h"

#include <gtest/gtest.h>

#include <random>

namespace ddv::prep {
namespace {

enum class Content { kSilence, kNoise, kTape, kNoisyTape, kQuietTape };

// Two seconds at 48 kHz of the given content: the tape signal is a biphase-like square
// wave (cells of 35 samples, some with a mid-cell change) smoothed to the tape band.
std::vector<float> channel(Content content, unsigned seed) {
  // A fixed seed makes the noise repeat from run to run with the same library.
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> x(96000, 0.0f);
  const bool tape =
      content == Content::kTape || content == Content::kNoisyTape || content == Content::kQuietTape;
  const float swing = content == Content::kQuietTape ? 0.01f : 0.5f;
  float level = swing;
  for (std::size_t i = 0; tape && i < x.size(); ++i) {
    const std::size_t cell = i / 35;
    // The level flips at the start of each cell, and again 17 samples into cells 1, 4, 7 and so
    // on: at samples 0, 35, 52, 70.
    if (i % 35 == 0 || (cell % 3 == 1 && i % 35 == 17)) level = -level;
    x[i] = level;
  }
  if (tape) {
    std::vector<float> smooth(x.size());
    // A mean over three samples turns each jump into a short slope; the first two samples stay
    // zero.
    for (std::size_t i = 2; i < x.size(); ++i) smooth[i] = (x[i] + x[i - 1] + x[i - 2]) / 3;
    x = smooth;
  }
  // For the noisy tape this is about 30 dB below the swing of 0.5.
  const float noise = content == Content::kNoise       ? 0.2f
                      : content == Content::kNoisyTape ? 0.016f
                                                       : 0;
  for (float& v : x) v += noise * gauss(random);
  return x;
}

TEST(ChannelChoice, TakesTheChannelWithTheClearestTapeSignal) {
  struct Case {
    std::vector<Content> channels;
    std::size_t best;
  };
  using enum Content;
  const Case cases[] = {
      {{kTape, kSilence}, 0},    {{kSilence, kTape}, 1},
      {{kNoise, kNoisyTape}, 1}, {{kNoisyTape, kNoise, kSilence}, 0},
      {{kNoise, kQuietTape}, 1}, {{kNoisyTape, kTape}, 1},
  };
  for (const Case& c : cases) {
    std::vector<double> scores;
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
      // The seed differs by channel, so two channels of one case do not share their noise.
      scores.push_back(tapeBandScore(channel(c.channels[k], 7 + k), 48000));
    }
    EXPECT_EQ(bestChannel(scores), c.best) << "case with best " << c.best;
  }
}

TEST(ChannelChoice, MixIsTheMeanOfTheChannels) {
  const std::vector<float> mix = mixChannels({{1.0f, 0.5f}, {0.0f, -0.5f}, {0.5f, 0.3f}});
  ASSERT_EQ(mix.size(), 2u);
  EXPECT_FLOAT_EQ(mix[0], 0.5f);
  // (0.5 - 0.5 + 0.3) / 3 = 0.1.
  EXPECT_FLOAT_EQ(mix[1], 0.1f);
}

}  // namespace
}  // namespace ddv::prep
