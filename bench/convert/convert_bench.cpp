// Measures the converter headless: (a) a synthesized tape file of 255 records, (b) long
// recordings with no tape file in them (an endless leader, so windows are matched all the
// way) of 10 MB and 250 MB. For each: samples per second, the time of a plain pass that
// reads every byte through the same byte reader and sums them, the ratio of the two, and
// the peak resident memory. Every measurement runs in a child process of its own, so that
// peak memory is that measurement's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/program_end.h"
#include "platform/script/headless_display.h"
#include "synth/synth.h"

namespace {

namespace fs = std::filesystem;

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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

int convert(const std::vector<std::string>& answers) {
  ddv::HeadlessDisplay display(answers);
  ddv::Platform io(display, fs::path(DDV_SOURCE_DIR) / "data");
  auto state = std::make_unique<ddv::State>();
  try {
    ddv::runConversion(*state, io);
  } catch (const ddv::ProgramEnd& end) {
    return end.status;
  }
  return -1;
}

// The plain pass: every sample byte through the same byte reader, summed.
int plainPass(const std::string& name) {
  ddv::InputFile in;
  in.open(name);
  std::uint64_t sum = 0;
  for (std::uint64_t offset = 44; offset < in.size(); ++offset) sum += in.byteAt(offset);
  return static_cast<int>(sum & 0x7F);
}

void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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

void report(const char* what, std::uint64_t samples, const Measurement& conversion, const Measurement& plain) {
  std::printf("%-28s %12llu %10.3f %10.1f %10.3f %8.1f %10ld %10ld\n", what,
              static_cast<unsigned long long>(samples), conversion.seconds,
              samples / conversion.seconds / 1e6, plain.seconds, conversion.seconds / plain.seconds,
              conversion.peakKb, plain.peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t largeSize = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 250'000'000;
  const fs::path folder = fs::temp_directory_path() / ("ddv-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::current_path(folder);

  std::printf("%-28s %12s %10s %10s %10s %8s %10s %10s\n", "recording", "samples", "convert s",
              "Msamples/s", "plain s", "ratio", "peak KiB", "plain KiB");

  std::mt19937 random(7);
  std::vector<std::uint8_t> data(255 * 64);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  writeFile("tape.wav", ddv::synth::synthesizeTape(ddv::synth::tapeFromBytes(data)));
  const std::uint64_t tapeSamples = fs::file_size("tape.wav") - 44;
  const Measurement tape = inChild([] { return convert({"tape", "n", "OUT"}); });
  if (tape.status != 0 || fs::file_size("OUT") != 128 + 64 * 256) {
    std::fprintf(stderr, "the 255-record tape did not convert (status %d)\n", tape.status);
    return 1;
  }
  const Measurement tapePlain = inChild([] { return plainPass("tape.wav"); });
  report("tape file, 255 records", tapeSamples, tape, tapePlain);
  // The same with the waveform view on, drawn into the framebuffer (no window).
  const Measurement viewed = inChild([] { return convert({"tape", "y", "OUT"}); });
  if (viewed.status != 0) {
    std::fprintf(stderr, "the 255-record tape did not convert with the view on\n");
    return 1;
  }
  report("the same, waveform view on", tapeSamples, viewed, tapePlain);

  for (const std::uint64_t size : {std::uint64_t{10'000'000}, largeSize}) {
    writeEndlessLeader("long.wav", size);
    const Measurement scan = inChild([] { return convert({"long", "n"}); });
    const std::string label = "endless leader, " + std::to_string(size / 1'000'000) + " MB";
    report(label.c_str(), size, scan, inChild([] { return plainPass("long.wav"); }));
    fs::remove("long.wav");
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
  return 0;
}
