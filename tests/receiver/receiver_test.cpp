// The receiver on a table of channels, each take against the synthesizer's own tape file
// and copy places: every record read exactly from a copy that passes its check, the copy
// framed where the synthesizer put it.
#include "receiver/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "receiver/copy_framer.h"
#include "support/receiver_channels.h"
#include "synth/synth.h"

namespace ddv::receiver {
namespace {

struct Collect : SoftBitSink {
  std::vector<SoftBit> bits;
  void take(std::span<const SoftBit> b) override { bits.insert(bits.end(), b.begin(), b.end()); }
};

TEST(Receiver, ReadsEveryRecordOfATableOfChannels) {
  constexpr int kRecords = 8;
  const synth::TapeData tape = test::receiverTape(kRecords);
  const synth::TapeImage image = synth::layOut(tape);
  const auto markSample = [&](const synth::Channel& ch, const synth::CopyPlace& place) {
    return synth::cellTime(ch, static_cast<double>(place.mark * 8)) * ch.sampleRate;
  };
  // The 8-bit samples as the converter takes them.
  for (const test::ChannelCase& c : test::receiverChannels(image, false)) {
    SCOPED_TRACE(c.name);
    synth::Channel ch;
    c.channel(ch);
    std::vector<std::uint8_t> samples = synth::synthesizeSamples(tape, {}, ch);
    std::size_t editedAt = samples.size();
    if (c.cut > 0) {
      editedAt = static_cast<std::size_t>(test::cutAt(image, ch));
      const auto at = samples.begin() + static_cast<std::ptrdiff_t>(editedAt);
      samples.erase(at, at + static_cast<std::ptrdiff_t>(c.cut));
    }
    Collect got;
    Receiver receiver(got);
    for (std::size_t i = 0; i < samples.size(); i += 5000)
      receiver.push(std::span<const std::uint8_t>(samples).subspan(
          i, std::min<std::size_t>(5000, samples.size() - i)));
    receiver.finish();

    std::vector<std::vector<bool>> passed(kRecords + 1, std::vector<bool>(3, false));
    CopyFramer framer;
    for (const SoftBit& bit : got.bits) {
      if (!framer.add(bit)) continue;
      const RecordDecision d = decide(framer.copy().llrs);
      for (const synth::CopyPlace& place : image.copies) {
        double at = markSample(ch, place);
        if (at >= static_cast<double>(editedAt)) at -= static_cast<double>(c.cut);
        // Within a quarter of a cell of where the synthesizer put it.
        if (std::fabs(at - static_cast<double>(framer.copy().markAt)) > 8) continue;
        if (d.passes) {
          EXPECT_EQ(d.data, tape.records[static_cast<std::size_t>(place.record - 1)])
              << "record " << place.record << " copy " << place.copy;
          passed[place.record][place.copy] = true;
        }
      }
    }
    for (int r = 1; r <= kRecords; ++r) {
      for (int copy = 1; copy <= 2; ++copy) {
        const bool lost =
            std::find(c.lost.begin(), c.lost.end(), std::make_pair(r, copy)) != c.lost.end();
        if (!lost) {
          EXPECT_TRUE(passed[r][copy]) << "record " << r << " copy " << copy;
        }
      }
    }
    // A soft bit per cell of the tape, and some for the hiss of the silences around it
    // (0.1 s each, some 280 cells).
    const std::size_t cells = synth::bitsOf(image.bytes).size();
    EXPECT_NEAR(static_cast<double>(got.bits.size()), static_cast<double>(cells),
                0.02 * static_cast<double>(cells));
  }
}

// The soft values are calibrated: among bits whose ratio says a 1 in 20 chance of being
// wrong or better, the errors are about as many as the ratios say.
TEST(Receiver, SoftValuesAreCalibrated) {
  const synth::TapeData tape = test::receiverTape(40);
  const synth::TapeImage image = synth::layOut(tape);
  synth::Channel ch;
  ch.swing = 10;
  ch.noise = synth::Noise::White;
  ch.snrDb = -5;
  std::vector<float> wave =
      synth::renderWaveform(synth::halfCellLevels(synth::bitsOf(image.bytes)), ch);
  Collect got;
  Receiver receiver(got);
  receiver.push(wave);
  receiver.finish();
  const std::vector<std::uint8_t> truth = synth::bitsOf(image.bytes);
  double expected = 0, errors = 0, weak = 0;
  std::size_t next = 0;  // the tape's cell each soft bit is, found by its start
  for (const SoftBit& bit : got.bits) {
    while (next < truth.size() &&
           synth::cellTime(ch, static_cast<double>(next) + 0.5) * ch.sampleRate <
               static_cast<double>(bit.at))
      ++next;
    if (next >= truth.size()) continue;
    const std::size_t cell = next;
    const double p = 1 / (1 + std::exp(std::fabs(double(bit.llr))));
    if (p < 0.05 && p > 1e-4) {
      expected += p;
      errors += (bit.llr > 0) != (truth[cell] == 1) ? 1 : 0;
      ++weak;
    }
  }
  ASSERT_GT(weak, 1000);
  EXPECT_GT(errors, expected / 2.5);
  EXPECT_LT(errors, expected * 2.5);
}

}  // namespace
}  // namespace ddv::receiver
