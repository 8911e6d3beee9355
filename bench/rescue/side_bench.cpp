// Measures deduvidiro-rescue on a whole side: about 45 minutes (the argument gives other
// minutes, for a quick run) of 48 kHz 16-bit stereo WAV, 30 tape files with 4 to 8 s of tape
// hiss (30 dB) between them and around them, as a digitised cassette side is (the side the
// prep and rescue benchmarks make). Side by side, in turn, best of two each:
// one prep pass over the side (deduvidiro-prep -q) and the rescue of every file into a
// folder; their wall times, the ratio of the rescue to the prep pass (at most 1.5) and the
// rescue's peak resident memory (at most 64 MiB and 6 MiB per core: prep's second pass runs
// a segment of the side on every core, each with its own stages and reader). Every file written
// must be the one synth put on the side, byte for byte.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fiad/side_names.h"
#include "programs.h"
#include "synth/synth.h"
#include "synthetic_side.h"

namespace {

using ddv::bench::best;
using ddv::bench::programBeside;
using ddv::bench::Run;
using ddv::bench::sameFile;

constexpr int kFiles = 30;

// The side the prep and rescue benchmarks share, as WAV, written in a child process so that
// this one stays small, and the FIAD file of every tape file on it, as the rescue names them
// (SIDE01 ...).
bool makeSide(double minutes) {
  return ddv::bench::inChildProcess([&] {
    if (!ddv::bench::writeSide("side.wav", minutes, kFiles, SF_FORMAT_WAV)) std::exit(1);
    ddv::bench::writeSideFiles("want", "SIDE", minutes, kFiles);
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

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 45;
  if (minutes <= 0) {
    std::fprintf(stderr, "usage: deduvidiro-side-bench [MINUTES]\n");
    return 2;
  }
  const ddv::bench::WorkFolder folder("ddv-side-bench");
  std::system("mkdir -p want");
  const double seconds =
      static_cast<double>(
          ddv::synth::mapSide(ddv::bench::sideOf(minutes, kFiles), ddv::bench::sideChannel())
              .samples) /
      ddv::bench::sideChannel().sampleRate;
  if (!makeSide(minutes)) {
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
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double mostMiB = 64 + 6.0 * cores;
  std::printf(
      "targets: the rescue at most 1.5 x the prep pass, at most %.0f MiB (64 + 6 x %u cores)\n",
      mostMiB, cores);
  const bool met = side.seconds <= 1.5 * prepPass.seconds && side.peakKb <= mostMiB * 1024;
  if (!met) std::printf("TARGET MISSED\n");
  return met ? 0 : 1;
}
