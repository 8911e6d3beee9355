#pragma once

#include <stdexcept>
#include <string>

namespace ddv::capture {

// The take's file kind, chosen by the name's extension.
enum class TakeFormat { kWav, kFlac };

struct Options {
  std::string output;
  TakeFormat format = TakeFormat::kWav;
  std::string device;             // empty: the system's default capture device
  bool listDevices = false;
  int rate = 44100;               // samples per second and channel
  int channels = 2;               // 1 or 2
  double stopAfterSilence = 5;    // seconds without tape signal, once it was heard; 0: never
  double maxMinutes = 0;          // 0: no limit
  bool help = false;
  bool version = false;
};

// A command line that cannot be followed; the message says why.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the command line (getopt_long rules: options anywhere, "--" ends them).
Options parseOptions(int argc, char** argv);

// The take format a name asks for: ".wav" or ".flac" in any case. Throws UsageError.
TakeFormat formatOf(const std::string& name);

// The --help text.
std::string usageText();

}  // namespace ddv::capture
