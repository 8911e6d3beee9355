// `make bench`: the three figures of the converter's speed, each measured side by side
// with its baseline in the same run, so that a busy machine moves both alike.
//   1. The scan: a whole headless conversion of (a) a synthesized tape file of 255 records
//      and (b) recordings of endless leader (windows matched all the way, no tape file) of
//      16 MB and 256 MB, against a bare pass over the same file (read(2) in 64 KiB blocks
//      and a sum, compiled like the program). Each is the best of several runs, taken in
//      turn (nine for the recordings of 16 MB and less, which take a few milliseconds and
//      so meet the machine's hiccups relatively hardest; three for 256 MB); every run is a
//      child process of its own, so that its peak memory is its own. The tape's timed runs
//      save to /dev/null, so that the figure is the conversion's and not the disk's.
//   2. Start-up: the program run to its first question (input at its end), against
//      /bin/true, the median of many runs of each.
//   3. The waveform view: samples per second of the program with its window on a virtual
//      display (Xvfb), and of the view drawn into the framebuffer alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bare_pass.h"
#include "driver/conversion_runner.h"
#include "platform/program_end.h"
#include "platform/script/headless_display.h"
#include "programs.h"
#include "synth/synth.h"

namespace {

namespace fs = std::filesystem;
using ddv::bench::programBeside;
using ddv::bench::writeFile;

struct Measurement {
  double seconds = 0;
  long peakKb = 0;
  int status = 0;
};

// Runs `work` in a child process; returns its wall time, peak memory and status.
template <typename Work>
Measurement inChild(Work work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const auto start = std::chrono::steady_clock::now();
    const int status = work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Measurement m{seconds, usage.ru_maxrss, status};
    if (write(pipeFds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  Measurement m;
  if (read(pipeFds[0], &m, sizeof m) != sizeof m) std::exit(1);
  close(pipeFds[0]);
  waitpid(pid, nullptr, 0);
  return m;
}

int convert(const std::vector<std::string>& answers, ddv::ConversionObserver* observer = nullptr) {
  ddv::HeadlessDisplay display(answers);
  ddv::ConverterHost host(display, fs::path(DDV_SOURCE_DIR) / "data", observer);
  auto state = std::make_unique<ddv::State>();
  return ddv::runConversion(*state, host).status;
}

// A listener that is told every record event and does nothing with it.
struct NoOpObserver : ddv::ConversionObserver {};

// A recording of `size` samples of nothing but leader: two seconds of it (exactly 2758
// cells, an even number, so the pattern joins seamlessly) repeated.
void writeEndlessLeader(const std::string& name, std::uint64_t size) {
  ddv::synth::Channel channel;
  channel.silenceBefore = 0;
  channel.silenceAfter = 0;
  const std::vector<std::uint8_t> zeros(3 * 2758 / 8 + 8, 0);
  const auto bits = ddv::synth::bitsOf(zeros);
  const auto wave = ddv::synth::renderWaveform(ddv::synth::halfCellLevels(bits), channel);
  const auto samples = ddv::synth::quantise8(wave);
  const std::vector<std::uint8_t> period(samples.begin() + 88200, samples.begin() + 2 * 88200);
  const std::vector<std::uint8_t> one(1, 128);
  std::vector<std::uint8_t> header = ddv::synth::wavFile8(one, 44100);
  const auto size32 = static_cast<std::uint32_t>(size);
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(40 + i)] = static_cast<std::uint8_t>(size32 >> (8 * i));
    header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>((size32 + 36) >> (8 * i));
  }
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), 44);
  for (std::uint64_t written = 0; written < size; written += period.size()) {
    const auto n = std::min<std::uint64_t>(period.size(), size - written);
    out.write(reinterpret_cast<const char*>(period.data()), static_cast<std::streamsize>(n));
  }
}

// The best of `rounds` runs of the conversion and of the bare pass, in turn.
struct SideBySide {
  Measurement scan;
  Measurement bare;
  Measurement bareO2;
};

constexpr int kShortRounds = 9;
constexpr int kLongRounds = 3;

template <typename Work>
SideBySide bestOf(int rounds, Work work, const std::string& name) {
  SideBySide best{{1e300, 0, 0}, {1e300, 0, 0}, {1e300, 0, 0}};
  for (int round = 0; round < rounds; ++round) {
    const Measurement scan = inChild(work);
    const Measurement bare =
        inChild([&] { return static_cast<int>(ddv::bench::barePass(name) & 0x7F); });
    const Measurement bareO2 =
        inChild([&] { return static_cast<int>(ddv::bench::barePassO2(name) & 0x7F); });
    if (scan.status != 0) return SideBySide{scan, bare, bareO2};
    if (scan.seconds < best.scan.seconds) best.scan = scan;
    if (bare.seconds < best.bare.seconds) best.bare = bare;
    if (bareO2.seconds < best.bareO2.seconds) best.bareO2 = bareO2;
  }
  return best;
}

void report(const char* what, std::uint64_t samples, const SideBySide& m) {
  const auto perByte = [&](const Measurement& x) {
    return x.seconds * 1e9 / static_cast<double>(samples + 44);
  };
  std::printf("%-24s %10llu %8.3f %9.3f %9.3f %7.2f %9.3f %7.2f %9ld\n", what,
              static_cast<unsigned long long>(samples), m.scan.seconds,
              m.scan.seconds * 1e9 / static_cast<double>(samples), perByte(m.bare),
              m.scan.seconds / m.bare.seconds, perByte(m.bareO2), m.scan.seconds / m.bareO2.seconds,
              m.scan.peakKb);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void measureStartUp() {
  const std::string program = programBeside("deduvidiro");
  constexpr int kRuns = 300;
  std::vector<double> own, floor;
  for (int run = 0; run < kRuns; ++run) {
    own.push_back(ddv::bench::timedRun(program, {}, "/dev/null", 0));
    floor.push_back(ddv::bench::timedRun("/bin/true", {}, "/dev/null", 0));
  }
  if (*std::min_element(own.begin(), own.end()) < 0) {
    std::printf("start-up: %s did not end at its first question\n", program.c_str());
    return;
  }
  const double a = median(own), b = median(floor);
  std::printf("\nstart-up to the first question (median of %d runs each, side by side)\n", kRuns);
  std::printf("  deduvidiro %.3f ms, /bin/true %.3f ms: ratio %.2f\n", a * 1e3, b * 1e3, a / b);
}

// The view's runs are short (tens of milliseconds) and their difference shorter still:
// the best of this many runs of each.
constexpr int kViewRounds = 7;

// The window's rate: the 255-record tape less a one-record tape, so that opening the
// window and the dialogue cancel out; the best of kViewRounds of each, taken in turn.
void measureWindow(std::uint64_t tapeSamples) {
  ddv::bench::VirtualDisplay display;
  if (display.display().empty()) {
    std::printf("  window: not measured (no Xvfb to give it a display)\n");
    return;
  }
  setenv("DISPLAY", display.display().c_str(), 1);
  std::vector<std::uint8_t> one(64, 0x5A);
  writeFile("small.wav", ddv::synth::synthesizeTape(ddv::synth::tapeFromBytes(one)));
  const std::uint64_t smallSamples = fs::file_size("small.wav") - 44;
  std::ofstream("tape.answers") << "tape\ny\nOUT\n";
  std::ofstream("small.answers") << "small\ny\nOUT\n";
  const std::string program = programBeside("deduvidiro");
  double big = 1e300, small = 1e300;
  for (int round = 0; round < kViewRounds; ++round) {
    const double b = ddv::bench::timedRun(program, {}, "tape.answers", 0);
    const double s = ddv::bench::timedRun(program, {}, "small.answers", 0);
    if (b < 0 || s < 0) {
      std::printf("  window: the program did not convert with its window on\n");
      return;
    }
    big = std::min(big, b);
    small = std::min(small, s);
  }
  std::printf("  window under Xvfb %s: %.1f M samples/s (best of %d each)\n",
              display.display().c_str(),
              static_cast<double>(tapeSamples - smallSamples) / (big - small) / 1e6, kViewRounds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t largeSize =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::uint64_t{256} << 20;
  const ddv::bench::WorkFolder folder("ddv-bench");

  std::printf(
      "the scan: a whole conversion against a bare pass over the same file (best of 9 each,\n"
      "3 at 256 MiB);\n"
      "the bare pass compiled like the program (its sum vectorised) and at -O2\n");
  std::printf("%-24s %10s %8s %9s %9s %7s %9s %7s %9s\n", "recording", "samples", "scan s",
              "ns/sample", "bare ns/B", "ratio", "-O2 ns/B", "ratio", "peak KiB");

  std::mt19937 random(7);
  std::vector<std::uint8_t> data(255 * 64);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  writeFile("tape.wav", ddv::synth::synthesizeTape(ddv::synth::tapeFromBytes(data)));
  const std::uint64_t tapeSamples = fs::file_size("tape.wav") - 44;
  // Converted once into a file, which is checked; the timed runs save to /dev/null, written
  // in place: a save to a file waits for the disk (the file and its folder are synced,
  // about 0.9 ms here, 8 % of the run), which is the disk's time, not the scan's.
  const int checked = convert({"tape", "n", "OUT"});
  if (checked != 0 || fs::file_size("OUT") != 128 + 64 * 256) {
    std::fprintf(stderr, "the 255-record tape did not convert (status %d)\n", checked);
    return 1;
  }
  const SideBySide tape = bestOf(
      kShortRounds,
      [] {
        return convert({"tape", "n", "/dev/null"});
      },
      "tape.wav");
  if (tape.scan.status != 0) {
    std::fprintf(stderr, "the 255-record tape did not convert (status %d)\n", tape.scan.status);
    return 1;
  }
  report("tape file, 255 records", tapeSamples, tape);
  // The record events cost nothing measurable: the same tape with nobody listening and with
  // a listener told every event (the passed-over copies gathered for it). Each measurement
  // converts it five times, so that it outlasts the machine's hiccups; in turn, best of 10.
  constexpr int kTimes = 5;
  const auto fiveTimes = [](ddv::ConversionObserver* observer) {
    int status = 0;
    for (int k = 0; k < kTimes; ++k) status |= convert({"tape", "n", "OUT"}, observer);
    return status;
  };
  double quiet = 1e300, listened = 1e300;
  for (int round = 0; round < 10; ++round) {
    // Which goes first changes every round, so that neither gains from its place.
    for (const bool listen : {round % 2 == 0, round % 2 != 0}) {
      const double seconds = inChild([&] {
                               NoOpObserver observer;
                               return fiveTimes(listen ? &observer : nullptr);
                             }).seconds;
      (listen ? listened : quiet) = std::min(listen ? listened : quiet, seconds);
    }
  }
  std::printf("record events on it: nobody listening %.4f s, a no-op listener %.4f s: ratio %.3f\n",
              quiet / kTimes, listened / kTimes, listened / quiet);

  long smallPeak = 0;
  for (const std::uint64_t size : {std::uint64_t{16} << 20, largeSize}) {
    writeEndlessLeader("long.wav", size);
    const SideBySide leader = bestOf(
        size <= (std::uint64_t{16} << 20) ? kShortRounds : kLongRounds,
        [] {
          return convert({"long", "n"});
        },
        "long.wav");
    const std::string label = "endless leader, " + std::to_string(size >> 20) + " MiB";
    report(label.c_str(), size, leader);
    if (smallPeak == 0) {
      smallPeak = leader.scan.peakKb;
    } else {
      std::printf("memory: %ld KiB at %llu MiB against %ld KiB at 16 MiB\n", leader.scan.peakKb,
                  static_cast<unsigned long long>(size >> 20), smallPeak);
    }
    fs::remove("long.wav");
  }

  measureStartUp();

  std::printf("\nthe waveform view, samples per second\n");
  double viewed = 1e300;
  for (int round = 0; round < kViewRounds; ++round) {
    const Measurement m = inChild([] { return convert({"tape", "y", "OUT"}); });
    if (m.status != 0) {
      std::fprintf(stderr, "the 255-record tape did not convert with the view on\n");
      return 1;
    }
    viewed = std::min(viewed, m.seconds);
  }
  std::printf("  drawn into the framebuffer alone: %.1f M samples/s (best of %d)\n",
              static_cast<double>(tapeSamples) / viewed / 1e6, kViewRounds);
  measureWindow(tapeSamples);
  return 0;
}
