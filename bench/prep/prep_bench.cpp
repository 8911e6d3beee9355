// Measures deduvidiro-prep on a whole side: 45 minutes (the first argument gives other
// minutes, for a quick run) of 30 tape files with tape hiss between them, 48 kHz 16-bit
// stereo FLAC. Side by side in every round (3, or the second argument), in turn: a plain
// `sox IN -r 44100 -b 8 -c 1 OUT.wav` of the same file, and prep on 1, 2, 4 and 8 jobs
// and on every core. For each: the wall time and its ratio to sox's in the same round, the
// CPU time and its ratio to one job's, the speed-up over one job and the parallel
// efficiency (the speed-up over the jobs), the peak resident memory; ranges over the
// rounds, since the machine is shared. Every output must be the same, byte for byte, as
// one job's, and that must convert to the side's first file.
//
// The machine's own cost of running every core, beside the splitting's: in the same
// rounds, one prep on one job alone (the faster of two), then as many of them at once as
// there are cores, each on its own copy of a shorter side (a ninth of the minutes, at
// least one, and as many files to the minute) so that the rows stay quick; their mean CPU
// time against the one alone's. Shared caches, memory and the clock that falls as cores
// wake make every job dearer when all run; what the split preps' CPU time exceeds that by
// is the splitting's own cost.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "programs.h"
#include "synth/synth.h"
#include "synthetic_side.h"

namespace {

namespace fs = std::filesystem;
using ddv::bench::programBeside;
using ddv::bench::Run;
using ddv::bench::sameFile;

constexpr int kFiles = 30;

// The least and greatest of a figure over the rounds.
struct Range {
  double low = 1e300, high = -1e300;
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  std::string text(const char* format = "%.2f") const {
    char a[32], b[32];
    std::snprintf(a, sizeof a, format, low);
    std::snprintf(b, sizeof b, format, high);
    return std::string(a) + (std::string(a) == b ? "" : std::string("-") + b);
  }
};

struct Row {
  Row(std::string n, int j) : name(std::move(n)), jobs(j) {}
  std::string name;
  int jobs = 0;  // 0: sox
  Range seconds, toSox, cpu, cpuToOne, speedUp, efficiency, mib;
};

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 45;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const ddv::bench::WorkFolder folder("ddv-prep-bench");
  const std::string prep = programBeside("deduvidiro-prep");
  const std::string converter = programBeside("deduvidiro");
  std::printf(
      "\nprep on a %.0f-minute side of %d files with hiss between them (48 kHz 16-bit stereo "
      "FLAC),\nbeside a plain sox conversion; %d rounds, ranges over them (a shared machine)\n",
      minutes, kFiles, rounds);
  if (!ddv::bench::inChildProcess([&] {
        if (!ddv::bench::writeSide("side.flac", minutes, kFiles)) std::exit(1);
      })) {
    std::fprintf(stderr, "the side could not be made\n");
    return 1;
  }
  const double shortMinutes = std::max(1.0, minutes / 9);
  const int shortFiles =
      std::max(1, static_cast<int>(std::lround(kFiles * shortMinutes / std::max(1.0, minutes))));
  if (!ddv::bench::inChildProcess([&] {
        if (!ddv::bench::writeSide("short.flac", shortMinutes, shortFiles)) std::exit(1);
      })) {
    std::fprintf(stderr, "the shorter side could not be made\n");
    return 1;
  }
  std::vector<std::string> copies;  // each prep at once reads a file of its own
  for (int k = 0; k < cores; ++k) {
    copies.push_back("short" + std::to_string(k) + ".flac");
    fs::copy_file("short.flac", copies.back(), fs::copy_options::overwrite_existing);
  }
  Row alone("1 job alone", 1), atOnce(std::to_string(cores) + " x 1 job at once", 1);
  std::vector<Row> rows;
  rows.emplace_back("sox", 0);
  for (const int jobs : {1, 2, 4, 8}) rows.emplace_back("prep, " + std::to_string(jobs), jobs);
  rows.emplace_back("prep, every core (" + std::to_string(cores) + ")", cores);
  for (int round = 0; round < rounds; ++round) {
    double soxSeconds = 0, oneSeconds = 0, oneCpu = 0;
    for (Row& row : rows) {
      Run run;
      if (row.jobs == 0) {
        run = ddv::bench::measuredRun("/usr/bin/sox",
                                      {"side.flac", "-r", "44100", "-b", "8", "-c", "1", "sox.wav"},
                                      "/dev/null", 0);
      } else {
        const std::string out = row.jobs == 1 ? "one.wav" : "many.wav";
        run = ddv::bench::measuredRun(
            prep, {"-q", "--jobs", std::to_string(row.jobs), "side.flac", out}, "/dev/null", 0);
        if (run.seconds >= 0 && row.jobs > 1 && !sameFile("one.wav", "many.wav")) {
          std::fprintf(stderr, "prep on %d jobs wrote other samples than on one\n", row.jobs);
          return 1;
        }
      }
      if (run.seconds < 0) {
        std::fprintf(stderr, "%s failed\n", row.name.c_str());
        return 1;
      }
      if (row.jobs == 0) soxSeconds = run.seconds;
      if (row.jobs == 1) {
        oneSeconds = run.seconds;
        oneCpu = run.cpuSeconds;
      }
      row.seconds.add(run.seconds);
      row.cpu.add(run.cpuSeconds);
      row.mib.add(double(run.peakKb) / 1024);
      row.toSox.add(run.seconds / soxSeconds);
      if (row.jobs > 0) {
        row.cpuToOne.add(run.cpuSeconds / oneCpu);
        row.speedUp.add(oneSeconds / run.seconds);
        row.efficiency.add(oneSeconds / run.seconds / row.jobs);
      }
    }
    // The faster of two: a shared machine's load makes one alone look dearer, never cheaper.
    const std::vector<std::string> shortOne = {"-q", "--jobs", "1", "short.flac", "short.wav"};
    const Run one =
        ddv::bench::best(ddv::bench::measuredRun(prep, shortOne, "/dev/null", 0),
                         ddv::bench::measuredRun(prep, shortOne, "/dev/null", 0), false);
    std::vector<std::vector<std::string>> arguments;
    for (const std::string& copy : copies)
      arguments.push_back({"-q", "--jobs", "1", copy, copy + ".wav"});
    const std::vector<Run> many = ddv::bench::measuredRunsAtOnce(prep, arguments, "/dev/null", 0);
    double wall = 0, cpu = 0, mib = 0;
    for (const Run& run : many) {
      if (run.seconds < 0) {
        std::fprintf(stderr, "a prep among %d at once failed\n", cores);
        return 1;
      }
      wall = std::max(wall, run.seconds);
      cpu += run.cpuSeconds / double(many.size());
      mib = std::max(mib, double(run.peakKb) / 1024);
    }
    if (one.seconds < 0) {
      std::fprintf(stderr, "prep on the shorter side failed\n");
      return 1;
    }
    alone.seconds.add(one.seconds);
    alone.cpu.add(one.cpuSeconds);
    alone.cpuToOne.add(1);
    alone.mib.add(double(one.peakKb) / 1024);
    atOnce.seconds.add(wall);
    atOnce.cpu.add(cpu);
    atOnce.cpuToOne.add(cpu / one.cpuSeconds);
    atOnce.mib.add(mib);
  }
  std::printf("%-22s %13s %11s %11s %11s %9s %11s %11s\n", "", "wall s", "x sox", "CPU s",
              "CPU x 1 job", "speed-up", "efficiency", "peak MiB");
  for (const Row& row : rows) {
    const bool prepRow = row.jobs > 0;
    std::printf("%-22s %13s %11s %11s %11s %9s %11s %11s\n", row.name.c_str(),
                row.seconds.text().c_str(), row.toSox.text().c_str(), row.cpu.text().c_str(),
                prepRow ? row.cpuToOne.text().c_str() : "",
                prepRow ? row.speedUp.text().c_str() : "",
                prepRow ? row.efficiency.text().c_str() : "", row.mib.text("%.0f").c_str());
  }
  std::printf(
      "\nthe machine's own cost: prep on 1 job alone, and %d of them at once (each its own copy"
      "\nof a %.0f-minute side of %d files; CPU s: the mean of one; peak MiB: the largest)\n",
      cores, shortMinutes, shortFiles);
  for (const Row* row : {&alone, &atOnce}) {
    std::printf("%-22s %13s %11s %11s %11s %9s %11s %11s\n", row->name.c_str(),
                row->seconds.text().c_str(), "", row->cpu.text().c_str(),
                row->cpuToOne.text().c_str(), "", "", row->mib.text("%.0f").c_str());
  }
  std::printf(
      "targets: every core at most 0.5 x sox; one job at most 2.5 x sox; every core's CPU time at"
      " most 1.3 x one job's\n");
  std::ofstream("answers") << "one\nn\nOUT\n";
  fs::copy(fs::path(DDV_DATA_DIR), ".", fs::copy_options::overwrite_existing);
  ddv::bench::writeFile(
      "expected.fiad",
      ddv::synth::fiadFile(ddv::bench::sideTape(ddv::bench::sideRecords(minutes, kFiles), 0),
                           "OUT"));
  if (ddv::bench::timedRun(converter, {}, "answers", 0) < 0 || !sameFile("OUT", "expected.fiad")) {
    std::fprintf(stderr, "the prepared side did not convert to its first file\n");
    return 1;
  }
  return 0;
}
