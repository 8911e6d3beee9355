// Measures deduvidiro-rescue's head start first (the other readings beside the first ones,
// against after them): a 10-minute side (the fourth argument gives other minutes), clean
// and damaged, with the head start and with --no-head-start; see measureHeadStart().
//
// Then a whole side: 45 minutes (the first argument gives other minutes, for a quick run)
// of 30 tape files with tape hiss between them, 48 kHz 16-bit stereo FLAC, rescued with
// every core and with one job, side by side with a plain `sox IN -r 44100 -b 8 -c 1
// OUT.wav` of the same file, in 2 rounds (the third argument; at least 3 for the head
// start); ranges over them, since the machine is shared.
//
// Then a long take: 30 minutes (the second argument) of 48 kHz 16-bit stereo, a tape file
// of 255 records after a long leader, as a take of a tape with a long program would be. Side by
// side, in turn, best of two each: one prep pass over the take (deduvidiro-prep -q), the rescue
// with every core, and the rescue with one reading at a time; their wall times, the ratio of the
// rescue to the prep pass (at most 4), and the peak resident memory per running reading
// (at most 100 MB). Then the same take with a record destroyed in both copies, for which
// the rescue makes every reading (the first, and the others beside it).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fiad/side_names.h"
#include "programs.h"
#include "synth/synth.h"
#include "synthetic_side.h"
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

// The side, rescued beside sox: every core and one job, each against sox in its round.
bool measureSide(double minutes, int rounds) {
  std::printf(
      "\nthe rescue of a %.0f-minute side of 30 files with hiss between them (48 kHz 16-bit stereo"
      " FLAC),\nbeside a plain sox conversion; %d rounds, ranges over them (a shared machine)\n",
      minutes, rounds);
  if (!ddv::bench::inChildProcess([&] {
        if (!ddv::bench::writeSide("side.flac", minutes, 30)) std::exit(1);
      })) {
    std::fprintf(stderr, "the side could not be made\n");
    return false;
  }
  const std::string rescue = programBeside("deduvidiro-rescue");
  double low[3] = {1e300, 1e300, 1e300}, high[3] = {0, 0, 0};
  double lowMib[3] = {1e300, 1e300, 1e300}, highMib[3] = {0, 0, 0};
  for (int round = 0; round < rounds; ++round) {
    const Run sox = ddv::bench::measuredRun(
        "/usr/bin/sox", {"side.flac", "-r", "44100", "-b", "8", "-c", "1", "sox.wav"}, "/dev/null",
        0);
    const Run all =
        ddv::bench::measuredRun(rescue, {"-q", "--name", "OUT", "side.flac", "-o", "ALL"},
                                "/dev/null", ddv::bench::kAnyEnd);
    const Run one = ddv::bench::measuredRun(
        rescue, {"-q", "-j", "1", "--name", "OUT", "side.flac", "-o", "ONE"}, "/dev/null",
        ddv::bench::kAnyEnd);
    if (sox.seconds < 0 || all.seconds < 0 || one.seconds < 0 || !sameFile("ALL", "ONE")) {
      std::fprintf(stderr,
                   "sox or the rescue of the side failed, or every core and one job differ\n");
      return false;
    }
    const Run runs[3] = {sox, all, one};
    for (int k = 0; k < 3; ++k) {
      const double ratio = runs[k].seconds / sox.seconds;
      low[k] = std::min(low[k], k == 0 ? runs[k].seconds : ratio);
      high[k] = std::max(high[k], k == 0 ? runs[k].seconds : ratio);
      lowMib[k] = std::min(lowMib[k], double(runs[k].peakKb) / 1024);
      highMib[k] = std::max(highMib[k], double(runs[k].peakKb) / 1024);
    }
  }
  std::printf("%-34s %15s %10s\n", "", "x sox", "peak MiB");
  std::printf("%-34s %6.2f-%-6.2f s %4.0f-%-4.0f\n", "sox", low[0], high[0], lowMib[0], highMib[0]);
  std::printf("%-34s %6.2f-%-8.2f %4.0f-%-4.0f\n", "rescue, every core", low[1], high[1], lowMib[1],
              highMib[1]);
  std::printf("%-34s %6.2f-%-8.2f %4.0f-%-4.0f\n", "rescue, one job", low[2], high[2], lowMib[2],
              highMib[2]);
  std::printf("target: the rescue of the side with every core at most 0.75 x sox\n");
  for (const char* name : {"side.flac", "sox.wav", "ALL", "ONE"}) std::filesystem::remove(name);
  return true;
}

// The head start, side by side: a shorter side of 6 files (`minutes`) made as the side
// above is, clean and with a record of its third file destroyed in both copies (so that
// every reading is wanted), each rescued with every core with the head start and with
// --no-head-start (the other readings after the first), in turn, `rounds` rounds; both must
// write the same files and report. The ranges of the wall and CPU times, and of each
// round's ratio of the head start to the plain order.
bool measureHeadStart(double minutes, int rounds) {
  constexpr int kFiles = 6;
  std::printf(
      "\nthe head start: a %.0f-minute side of %d files (48 kHz 16-bit stereo FLAC), clean and"
      " with a record\ndestroyed, rescued with every core, with the head start and without it"
      " (--no-head-start);\n%d rounds, ranges over them\n",
      minutes, kFiles, rounds);
  if (!ddv::bench::inChildProcess([&] {
        ddv::synth::Side side = ddv::bench::sideOf(minutes, kFiles);
        if (!ddv::bench::writeSideOf("clean.flac", side)) std::exit(1);
        side.files[2].layout.corruptions = {{5, 1, 5, std::nullopt}, {5, 2, 40, std::nullopt}};
        if (!ddv::bench::writeSideOf("damaged.flac", side)) std::exit(1);
      })) {
    std::fprintf(stderr, "the sides could not be made\n");
    return false;
  }
  const std::string rescue = programBeside("deduvidiro-rescue");
  struct Range {
    double low = 1e300, high = 0;
    void add(double v) { low = std::min(low, v), high = std::max(high, v); }
  };
  // [side][0: head start, 1: plain] wall and CPU; [side] the ratios.
  Range wall[2][2], cpu[2][2], mib[2][2], wallRatio[2], cpuRatio[2];
  const char* sides[2] = {"clean", "damaged"};
  for (int round = 0; round < rounds; ++round) {
    for (int s = 0; s < 2; ++s) {
      const std::string take = std::string(sides[s]) + ".flac";
      Run runs[2];
      // The report names its outputs: both runs write the same names, the first's moved aside.
      std::filesystem::remove_all("OUT");
      std::filesystem::remove_all("FIRST");
      for (int k = 0; k < 2; ++k) {
        const int mode = (k + round) % 2;  // which goes first changes from round to round
        std::vector<std::string> arguments = {"-q",     take,   "-o",       "OUT/",
                                              "--name", "SIDE", "--report", "OUT.json"};
        if (mode == 1) arguments.insert(arguments.begin(), "--no-head-start");
        runs[mode] = ddv::bench::measuredRun(rescue, arguments, "/dev/null", s == 0 ? 0 : 3);
        if (k == 0) {
          std::filesystem::rename("OUT", "FIRST");
          std::filesystem::rename("OUT.json", "FIRST.json");
        }
      }
      bool same = sameFile("OUT.json", "FIRST.json");
      for (int f = 1; f <= kFiles; ++f) {
        const std::string name = ddv::sideFileName("SIDE", f, kFiles);
        same = same && sameFile("OUT/" + name, "FIRST/" + name);
      }
      if (runs[0].seconds < 0 || runs[1].seconds < 0 || !same) {
        std::fprintf(stderr,
                     "the %s side was not rescued with its status, or the head start changed "
                     "what was written\n",
                     sides[s]);
        return false;
      }
      for (int mode = 0; mode < 2; ++mode) {
        wall[s][mode].add(runs[mode].seconds);
        cpu[s][mode].add(runs[mode].cpuSeconds);
        mib[s][mode].add(double(runs[mode].peakKb) / 1024);
      }
      wallRatio[s].add(runs[0].seconds / runs[1].seconds);
      cpuRatio[s].add(runs[0].cpuSeconds / runs[1].cpuSeconds);
    }
  }
  std::printf("%-34s %15s %15s %10s\n", "", "wall s", "CPU s", "peak MiB");
  for (int s = 0; s < 2; ++s) {
    const char* modes[2] = {"head start", "plain order"};
    for (int mode = 0; mode < 2; ++mode) {
      const std::string label = std::string(sides[s]) + ", " + modes[mode];
      std::printf("%-34s %6.2f-%-8.2f %6.2f-%-8.2f %4.0f-%-4.0f\n", label.c_str(),
                  wall[s][mode].low, wall[s][mode].high, cpu[s][mode].low, cpu[s][mode].high,
                  mib[s][mode].low, mib[s][mode].high);
    }
    const std::string label = std::string(sides[s]) + ", head start / plain";
    std::printf("%-34s %6.2f-%-8.2f %6.2f-%-8.2f\n", label.c_str(), wallRatio[s].low,
                wallRatio[s].high, cpuRatio[s].low, cpuRatio[s].high);
  }
  std::printf(
      "targets: the clean side's wall time at most 1.05 x the plain order's; the damaged side's"
      " below it\n");
  for (const char* name : {"clean.flac", "damaged.flac", "OUT", "OUT.json", "FIRST", "FIRST.json"})
    std::filesystem::remove_all(name);
  return true;
}

int main(int argc, char** argv) {
  const double sideMinutes = argc > 1 ? std::atof(argv[1]) : 45;
  const double minutes = argc > 2 ? std::atof(argv[2]) : 30;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const double headStartMinutes = argc > 4 ? std::atof(argv[4]) : 10;
  const ddv::bench::WorkFolder folder("ddv-rescue-bench");
  if (!measureHeadStart(headStartMinutes, std::max(3, rounds))) return 1;
  if (!measureSide(sideMinutes, rounds)) return 1;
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
