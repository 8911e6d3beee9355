// Measures deduvidiro-rescue on a whole side: about 45 minutes of 48 kHz 16-bit stereo, 30
// tape files of 28 to 147 records with 2 to 18 s of tape hiss (30 dB) between them and
// around them, as a digitised cassette side is. Side by side, in turn, best of two each:
// one prep pass over the side (deduvidiro-prep -q) and the rescue of every file into a
// folder; their wall times, the ratio of the rescue to the prep pass (at most 1.5) and the
// rescue's peak resident memory (below 64 MiB). Every file written must be the one synth
// put on the side, byte for byte.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fiad/side_names.h"
#include "programs.h"
#include "synth/synth.h"
#include "synthetic_take.h"

namespace {

using ddv::bench::best;
using ddv::bench::programBeside;
using ddv::bench::Run;
using ddv::bench::sameFile;
using ddv::bench::writeFile;

constexpr int kFiles = 30;
constexpr int kBits = 16;
constexpr int kChannels = 2;
constexpr double kRate = 48000;

ddv::synth::Side sideOf() {
  ddv::synth::Side side;
  for (int f = 0; f < kFiles; ++f) {
    ddv::synth::SideFile file;
    file.tape = ddv::bench::randomTape(28 + (f * 53) % 120, 100 + static_cast<unsigned>(f));
    side.files.push_back(file);
    if (f > 0) side.gaps.push_back(2 + (f * 7) % 17);
  }
  side.gapKind = ddv::synth::GapKind::Hiss;
  return side;
}

ddv::synth::Channel channelOf() {
  ddv::synth::Channel channel;
  channel.sampleRate = kRate;
  channel.noise = ddv::synth::Noise::Hiss;
  channel.snrDb = 30;
  channel.silenceBefore = 8;
  channel.silenceAfter = 8;
  return channel;
}

// The side, written a file at a time in a child process so that this one stays small, and
// the FIAD file of every tape file on it, as the rescue names them (SIDE01 ...).
bool makeSide(double& seconds) {
  const ddv::synth::Side side = sideOf();
  const ddv::synth::Channel channel = channelOf();
  seconds = static_cast<double>(ddv::synth::mapSide(side, channel).samples) / kRate;
  return ddv::bench::inChildProcess([&] {
    std::ofstream out("side.wav", std::ios::binary);
    const ddv::synth::SideMap map = ddv::synth::mapSide(side, channel);
    const auto header = ddv::synth::wavHeader(map.samples * kChannels * kBits / 8,
                                              static_cast<std::uint32_t>(kRate), kBits, kChannels);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    ddv::synth::recordSide(side, channel, [&](std::span<const float> wave) {
      const auto bytes = ddv::synth::wavSamples(wave, kBits, kChannels);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    });
    for (int f = 1; f <= kFiles; ++f) {
      writeFile("want/" + ddv::sideFileName("SIDE", f, kFiles),
                ddv::synth::fiadFile(side.files[static_cast<std::size_t>(f - 1)].tape,
                                     ddv::sideFiadName("SIDE", f, kFiles)));
    }
  });
}

bool everyFileExact() {
  for (int f = 1; f <= kFiles; ++f) {
    const std::string name = ddv::sideFileName("SIDE", f, kFiles);
    if (!sameFile("got/" + name, "want/" + name)) {
      std::fprintf(stderr, "file %d is not the one on the side\n", f);
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  const ddv::bench::WorkFolder folder("ddv-side-bench");
  std::system("mkdir -p want");
  double seconds = 0;
  if (!makeSide(seconds)) {
    std::fprintf(stderr, "the side could not be made\n");
    return 1;
  }
  std::printf(
      "\nthe rescue of a %.1f-minute side, 48 kHz 16-bit stereo: %d tape files, hiss "
      "(30 dB) between them\n",
      seconds / 60, kFiles);
  const std::string prep = programBeside("deduvidiro-prep");
  const std::string rescue = programBeside("deduvidiro-rescue");
  Run prepPass, side;
  for (int round = 0; round < 2; ++round) {
    prepPass = best(
        prepPass, ddv::bench::measuredRun(prep, {"-q", "side.wav", "prepared.wav"}, "/dev/null", 0),
        round == 0);
    side = best(side,
                ddv::bench::measuredRun(rescue, {"-q", "side.wav", "-o", "got/", "--name", "SIDE"},
                                        "/dev/null", 0),
                round == 0);
  }
  if (prepPass.seconds < 0 || side.seconds < 0 || !everyFileExact()) {
    std::fprintf(stderr,
                 "the side was not prepared (%.2f s), or not rescued with status 0 (%.2f s) and "
                 "every file exact\n",
                 prepPass.seconds, side.seconds);
    return 1;
  }
  std::printf("%-34s %9s %7s %10s\n", "", "seconds", "ratio", "peak MiB");
  std::printf("%-34s %9.2f %7.2f %10.1f\n", "one prep pass", prepPass.seconds, 1.0,
              prepPass.peakKb / 1024.0);
  std::printf("%-34s %9.2f %7.2f %10.1f\n", "rescue of every file", side.seconds,
              side.seconds / prepPass.seconds, side.peakKb / 1024.0);
  std::printf("targets: the rescue at most 1.5 x the prep pass, below 64 MiB\n");
  const bool met = side.seconds <= 1.5 * prepPass.seconds && side.peakKb < 64 * 1024;
  if (!met) std::printf("TARGET MISSED\n");
  return met ? 0 : 1;
}
