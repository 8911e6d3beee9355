// The capture benchmark (`make bench`): how many times faster than real time a take is
// recorded, written and decoded live, all on one core. A long take (a leader of several
// minutes, so that the decoder matches windows throughout, then a tape file of 255
// records) is fed as 16-bit stereo at 44.1 kHz through SDL's disk audio driver with no
// delay, into WAV and into FLAC; side by side, a bare pass that reads the same samples
// and writes them to a file, and the live decoding alone (the preparation and the converter).
// The capture must keep up with at least 50 times real time.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/live_decoding.h"
#include "capture/live_feed.h"
#include "programs.h"
#include "synth/synth.h"
#include "synthetic_take.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr double kLeaderMinutes = 5;
constexpr double kTarget = 50;

// Writes the take's raw samples into `name` and keeps them in `frames`; returns the
// take's length in seconds.
double writeTake(const std::string& name, std::vector<std::int16_t>& frames) {
  ddv::synth::Layout layout;
  layout.leaderBytes = static_cast<int>(kLeaderMinutes * 60 * 1379 / 8);
  const auto wave = ddv::bench::rendered(ddv::bench::randomTape(255, 7), layout, {});
  frames.reserve(wave.size() * 2);
  for (float v : wave) {
    const auto s = static_cast<std::int16_t>(std::lround(v * 256));
    frames.insert(frames.end(), {s, s});
  }
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()),
             static_cast<std::streamsize>(frames.size() * 2));
  return static_cast<double>(wave.size()) / kRate;
}

// The floor: the same samples read in 64 KiB blocks and written to a file.
double barePass(const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> block(64 * 1024);
  std::size_t n = 0;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0)
    std::fwrite(block.data(), 1, n, out);
  std::fclose(in);
  std::fclose(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The live decoding alone (the preparation and the converter), fed a tenth of a second
// at a time, as the recorder feeds it.
double decodingAlone(const std::vector<std::int16_t>& frames, int& recordsRead) {
  const auto start = std::chrono::steady_clock::now();
  ddv::capture::LiveFeed feed(kRate, 2);
  ddv::capture::LiveDecoding decoding(fs::path(DDV_DATA_DIR));
  std::vector<std::uint8_t> samples;
  const std::size_t count = frames.size() / 2;
  for (std::size_t at = 0; at < count; at += kRate / 10) {
    feed.convert(frames.data() + 2 * at, std::min<std::size_t>(kRate / 10, count - at), samples);
    decoding.feed(samples);
  }
  feed.finish(samples);
  decoding.feed(samples);
  decoding.finish();
  recordsRead = 0;
  for (const auto& file : decoding.records()) recordsRead += file.read();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first processor this process may run on: every measurement runs there alone.
void pinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

}  // namespace

int main() {
  pinToOneCore();
  const fs::path folder =
      fs::temp_directory_path() / ("ddv-capture-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string raw = (folder / "take.raw").string();
  std::vector<std::int16_t> frames;
  const double seconds = writeTake(raw, frames);
  // The disk driver delivers silence after the file: the take ends 5 s after the tape.
  const double recorded = seconds + 5;

  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  const std::string program = (fs::path(DDV_BIN_DIR) / "deduvidiro-capture").string();
  std::printf(
      "capture benchmark, one core: a take of %.0f s (%.0f s of leader, then 255 records),\n"
      "16-bit stereo at 44.1 kHz through SDL's disk audio driver with no delay\n\n",
      recorded, kLeaderMinutes * 60);
  std::printf("%-44s %10s %14s\n", "", "seconds", "x real time");
  bool keepsUp = true;
  for (const char* take : {"take.wav", "take.flac"}) {
    const double s = ddv::bench::timedRun(program, {(folder / take).string()}, "/dev/null", 0);
    if (s <= 0) {
      std::printf("capture into %s failed\n", take);
      return 1;
    }
    keepsUp = keepsUp && recorded / s >= kTarget;
    std::printf("%-44s %10.2f %14.0f\n",
                (std::string("capture, meters, live decoding into ") + take).c_str(), s,
                recorded / s);
  }
  const double bare = barePass(raw, (folder / "copy.raw").string());
  std::printf("%-44s %10.2f %14.0f\n", "bare pass: the same samples read and written", bare,
              seconds / bare);
  int recordsRead = 0;
  const double alone = decodingAlone(frames, recordsRead);
  std::printf("%-44s %10.2f %14.0f   (%d of 255 records read)\n",
              "live decoding alone: preparation, converter", alone, seconds / alone, recordsRead);
  std::printf("\nkeeps up with at least %.0f x real time: %s\n", kTarget, keepsUp ? "yes" : "NO");
  fs::remove_all(folder);
  return keepsUp && recordsRead == 255 ? 0 : 1;
}
