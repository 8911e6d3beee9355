// Measures deduvidiro-prep on long takes: 30 and 60 minutes (the arguments give other
// minutes) of 48 kHz 16-bit stereo, each a recording of a one-minute tape file played over
// and over. Side by side, best of two each: the preparation (two passes over the take)
// and a plain `sox IN -r 44100 -b 8 -c 1 OUT.wav` of the same file; their wall times,
// the ratio (at most 3) and prep's peak resident memory (at most 100 MB at any length).
// The prepared file must convert to the tape file.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs.h"
#include "synth/synth.h"
#include "synthetic_take.h"

namespace {

namespace fs = std::filesystem;
using ddv::bench::best;
using ddv::bench::programBeside;
using ddv::bench::Run;
using ddv::bench::sameFile;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The take: a minute-long recording of a tape file, repeated to `minutes`, and the FIAD
// file it carries (made in a child process, so that this one stays small).
void writeTake(double minutes) {
  const ddv::synth::TapeData tape = ddv::bench::randomTape(48, 13);
  ddv::synth::Channel channel;
  channel.sampleRate = 48000;
  channel.silenceAfter = 0;
  const auto wave = ddv::bench::renderedLasting(tape, 60, {}, channel);
  std::vector<std::uint8_t> minute = ddv::synth::wavFile(wave, 48000, 16, 2);
  const std::size_t frameBytes = 4;
  const std::size_t dataBytes = minute.size() - 44;
  const auto repeats = static_cast<std::size_t>(minutes * 60 * 48000 * frameBytes / dataBytes);
  const std::uint64_t total = dataBytes * repeats;
  put32(minute, 4, 36 + total);
  put32(minute, 40, total);
  std::ofstream out("take.wav", std::ios::binary);
  out.write(reinterpret_cast<const char*>(minute.data()), 44);
  for (std::size_t k = 0; k < repeats; ++k) {
    out.write(reinterpret_cast<const char*>(minute.data() + 44),
              static_cast<std::streamsize>(dataBytes));
  }
  ddv::bench::writeFile("expected.fiad", ddv::synth::fiadFile(tape, "OUT"));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> lengths;
  for (int i = 1; i < argc; ++i) lengths.push_back(std::atof(argv[i]));
  if (lengths.empty()) lengths = {30, 60};
  const ddv::bench::WorkFolder folder("ddv-prep-bench");
  const std::string prep = programBeside("deduvidiro-prep");
  const std::string converter = programBeside("deduvidiro");
  std::printf(
      "\nthe preparation of long 48 kHz 16-bit stereo takes, beside a plain sox conversion\n");
  std::printf("%-10s %9s %9s %7s %12s %10s\n", "take", "prep s", "sox s", "ratio", "prep MiB",
              "sox MiB");
  int status = 0;
  for (const double minutes : lengths) {
    if (!ddv::bench::inChildProcess([&] { writeTake(minutes); })) {
      std::fprintf(stderr, "the take could not be made\n");
      return 1;
    }
    Run prepRun, soxRun;
    for (int round = 0; round < 2; ++round) {
      prepRun =
          best(prepRun,
               ddv::bench::measuredRun(prep, {"-q", "take.wav", "prepared.wav"}, "/dev/null", 0),
               round == 0);
      soxRun =
          best(soxRun,
               ddv::bench::measuredRun("/usr/bin/sox",
                                       {"take.wav", "-r", "44100", "-b", "8", "-c", "1", "sox.wav"},
                                       "/dev/null", 0),
               round == 0);
    }
    std::ofstream("answers") << "prepared\nn\nOUT\n";
    fs::copy(fs::path(DDV_DATA_DIR), ".", fs::copy_options::overwrite_existing);
    const double converted = ddv::bench::timedRun(converter, {}, "answers", 0);
    if (prepRun.seconds < 0 || soxRun.seconds < 0 || converted < 0 ||
        !sameFile("OUT", "expected.fiad")) {
      std::fprintf(
          stderr,
          "the %.0f-minute take was not prepared (%.2f s) or sox failed (%.2f s), or the prepared"
          " file did not convert to the tape file\n",
          minutes, prepRun.seconds, soxRun.seconds);
      status = 1;
      break;
    }
    const std::string label = std::to_string(static_cast<int>(minutes)) + " min";
    std::printf("%-10s %9.2f %9.2f %7.2f %12.1f %10.1f\n", label.c_str(), prepRun.seconds,
                soxRun.seconds, prepRun.seconds / soxRun.seconds, prepRun.peakKb / 1024.0,
                soxRun.peakKb / 1024.0);
    std::fflush(stdout);
    for (const char* name : {"take.wav", "prepared.wav", "sox.wav", "OUT"}) fs::remove(name);
  }
  std::printf("targets: prep at most 3 x sox; at most 100 MB at any length\n");
  return status;
}
