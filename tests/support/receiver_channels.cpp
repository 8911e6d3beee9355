/*
 * Makes the test tape and the list of playing conditions it is put through. Each case holds a
 * setter that alters a channel, and receiverChannels ties it to the copies that are lost by it.
 * The cut and the dropout share one place on the tape, which cutAt works out for the channel at
 * hand.
 */
#include "support/receiver_channels.h"

namespace ddv::test {

synth::TapeData receiverTape(int records) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(64 * records));
  // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 13, but byte 256
  // is 13 ^ 32 = 45.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 167 + 13) ^ (i >> 3));
  return synth::tapeFromBytes(bytes);
}

double cutAt(const synth::TapeImage& image, const synth::Channel& ch) {
  // With two copies to a record, record 4's first copy has index (4 - 1) * 2 = 6. Bytes become
  // cells at eight to the byte, and seconds become samples through the channel's own rate.
  return synth::cellTime(ch, static_cast<double>((image.copies[6].mark + 33) * 8)) * ch.sampleRate;
}

// The dropout setter keeps a reference to image, so image must outlive the returned table.
std::vector<ChannelCase> receiverChannels(const synth::TapeImage& image, bool stereo) {
  std::vector<ChannelCase> cases = {
      {"clean", [](synth::Channel&) {}, 0, {}},
      {"hiss at 6 dB",
       [](synth::Channel& ch) {
         ch.noise = synth::Noise::Hiss;
         ch.snrDb = 6;
       },
       0,
       {},
       16},
      {"wow 1 %", [](synth::Channel& ch) { ch.wow = 0.01; }, 0, {}},
      {"a cut: 13 samples gone in a copy", [](synth::Channel&) {}, 13, {{4, 1}}},
      {"a dropout to 5 % for 10 ms in a copy, hiss at 20 dB",
       [&image](synth::Channel& ch) {
         ch.noise = synth::Noise::Hiss;
         ch.snrDb = 20;
         ch.dropouts = {{cutAt(image, ch) / ch.sampleRate, 0.010, 0.05}};
       },
       0,
       {{4, 1}}},
      {"10 % slow", [](synth::Channel& ch) { ch.speedError = -0.10; }, 0, {}},
  };
  if (stereo) {
    cases.push_back({"48 kHz 16-bit stereo in hiss at 30 dB",
                     [](synth::Channel& ch) {
                       ch.sampleRate = 48000;
                       ch.noise = synth::Noise::Hiss;
                       ch.snrDb = 30;
                     },
                     0,
                     {},
                     16,
                     2});
  }
  return cases;
}

}  // namespace ddv::test
