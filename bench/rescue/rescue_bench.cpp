// Measures deduvidiro-rescue on a long take: 30 minutes (by default; the first argument
// gives other minutes) of 48 kHz 16-bit stereo, a tape file of 255 records after a long
// leader, as a take of a tape with a long program would be. Side by side, in turn, best
// of two each: one prep pass over the take (deduvidiro-prep -q), the rescue with every
// core, and the rescue with one reading at a time; their wall times, the ratio of the
// rescue to the prep pass (at most 4), and the peak resident memory per running reading
// (at most 100 MB). Then the same take with a record destroyed in both copies, for which
// the rescue makes every reading (the first, then the others at once).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "programs.h"
#include "synth/synth.h"
#include "synthetic_take.h"

namespace {

using ddv::bench::best;
using ddv::bench::programBeside;
using ddv::bench::Run;
using ddv::bench::sameFile;
using ddv::bench::writeFile;

// The take and the FIAD file it carries, written in a child process so that this one stays
// small; `damaged`: record 100 destroyed in both copies, so that every reading is made.
bool makeTake(double minutes, bool damaged, const std::string& name) {
  return ddv::bench::inChildProcess([&] {
    const ddv::synth::TapeData tape = ddv::bench::randomTape(255, 11);
    ddv::synth::Channel channel;
    channel.sampleRate = 48000;
    ddv::synth::Layout layout;
    if (damaged) layout.corruptions = {{100, 1, 5, std::nullopt}, {100, 2, 40, std::nullopt}};
    const auto wave = ddv::bench::renderedLasting(tape, minutes * 60, layout, channel);
    writeFile(name, ddv::synth::wavFile(wave, 48000, 16, 2));
    writeFile("expected.fiad", ddv::synth::fiadFile(tape, "OUT"));
  });
}

// How often `text` occurs in a file: the readings of a report, one "used" field each.
int occurrences(const std::string& name, const std::string& text) {
  std::ifstream in(name);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  int n = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 30;
  const ddv::bench::WorkFolder folder("ddv-rescue-bench");
  std::printf(
      "\nthe rescue of a %.0f-minute 48 kHz 16-bit stereo take (255 records after a long leader)\n",
      minutes);
  if (!makeTake(minutes, false, "take.wav") || !makeTake(minutes, true, "damaged.wav")) {
    std::fprintf(stderr, "the take could not be made\n");
    return 1;
  }
  const std::string prep = programBeside("deduvidiro-prep");
  const std::string rescue = programBeside("deduvidiro-rescue");
  Run prepPass, all, one, damaged;
  for (int round = 0; round < 2; ++round) {
    damaged = best(damaged,
                   ddv::bench::measuredRun(
                       rescue, {"-q", "damaged.wav", "-o", "DAMAGED", "--report", "damaged.json"},
                       "/dev/null", 3),
                   round == 0);
    prepPass = best(
        prepPass, ddv::bench::measuredRun(prep, {"-q", "take.wav", "prepared.wav"}, "/dev/null", 0),
        round == 0);
    all = best(all,
               ddv::bench::measuredRun(rescue, {"-q", "--name", "OUT", "take.wav", "-o", "OUT"},
                                       "/dev/null", 0),
               round == 0);
    one = best(one,
               ddv::bench::measuredRun(
                   rescue, {"-q", "--jobs", "1", "--name", "OUT", "take.wav", "-o", "OUT1"},
                   "/dev/null", 0),
               round == 0);
  }
  if (prepPass.seconds < 0 || all.seconds < 0 || one.seconds < 0 || damaged.seconds < 0 ||
      !sameFile("OUT", "expected.fiad") || !sameFile("OUT1", "expected.fiad")) {
    std::fprintf(stderr,
                 "the take was not prepared (%.2f s), or not rescued with status 0 (%.2f s, %.2f s)"
                 " and the exact file\n",
                 prepPass.seconds, all.seconds, one.seconds);
    return 1;
  }
  std::printf("%-34s %9s %7s %10s\n", "", "seconds", "ratio", "peak MiB");
  std::printf("%-34s %9.2f %7.2f %10.1f\n", "one prep pass", prepPass.seconds, 1.0,
              prepPass.peakKb / 1024.0);
  std::printf("%-34s %9.2f %7.2f %10.1f\n", "rescue, every core", all.seconds,
              all.seconds / prepPass.seconds, all.peakKb / 1024.0);
  std::printf("%-34s %9.2f %7.2f %10.1f\n", "rescue, one reading at a time", one.seconds,
              one.seconds / prepPass.seconds, one.peakKb / 1024.0);
  const int readings = occurrences("damaged.json", "\"used\":");
  std::printf("%-34s %9.2f %7.2f %10.1f  (%d readings, at most %d at once)\n",
              "damaged: every reading, every core", damaged.seconds,
              damaged.seconds / prepPass.seconds, damaged.peakKb / 1024.0, readings, readings - 1);
  std::printf("targets: rescue at most 4 x the prep pass; at most 100 MB per running reading\n");
  return 0;
}
