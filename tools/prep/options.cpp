#include "prep/options.h"

#include <getopt.h>

#include <charconv>
#include <vector>

namespace ddv::prep {
namespace {

double number(const char* text, const std::string& option, double low, double high) {
  const std::string s(text);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || value < low || value > high) {
    throw UsageError(option + " wants a number from " + std::to_string(static_cast<int>(low)) +
                     " to " + std::to_string(static_cast<int>(high)) + ", not '" + s + "'");
  }
  return value;
}

enum LongOnly { kLevel = 1000, kRebuild, kNoRebuild, kKeepSpeed, kVersion };

}  // namespace

Options parseOptions(int argc, char** argv) {
  static const option kLong[] = {{"channel", required_argument, nullptr, 'c'},
                                 {"mix", no_argument, nullptr, 'm'},
                                 {"lowpass", required_argument, nullptr, 'l'},
                                 {"level", required_argument, nullptr, kLevel},
                                 {"rebuild", no_argument, nullptr, kRebuild},
                                 {"no-rebuild", no_argument, nullptr, kNoRebuild},
                                 {"keep-speed", no_argument, nullptr, kKeepSpeed},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, kVersion},
                                 {nullptr, 0, nullptr, 0}};
  Options o;
  opterr = 0;
  optind = 0;  // 0 rather than 1: getopt starts afresh, also on a second call in one process
  for (;;) {
    const int c = getopt_long(argc, argv, ":c:ml:qh", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'c':
        o.settings.choice = ChannelChoice::kNamed;
        o.settings.channel = static_cast<std::size_t>(number(optarg, "--channel", 1, 1024)) - 1;
        break;
      case 'm':
        o.settings.choice = ChannelChoice::kMix;
        break;
      case 'l':
        o.settings.lowPassHz = number(optarg, "--lowpass", 0, 20000);
        break;
      case kLevel:
        o.settings.targetSwing = number(optarg, "--level", 1, 127);
        break;
      case kRebuild:
        o.settings.rebuild = true;
        break;
      case kNoRebuild:
        o.settings.rebuild = false;
        break;
      case kKeepSpeed:
        o.settings.fixSpeed = false;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'h':
        o.help = true;
        break;
      case kVersion:
        o.version = true;
        break;
      default: {
        const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
        throw UsageError(c == ':' ? given + " needs a value" : "unknown option '" + given + "'");
      }
    }
  }
  if (o.help || o.version) return o;
  std::vector<std::string> names(argv + optind, argv + argc);
  if (names.size() != 2) throw UsageError("give one recording to read and one WAV file to write");
  o.input = names[0];
  o.output = names[1];
  return o;
}

std::string usageText() {
  return R"(usage: deduvidiro-prep [options] IN OUT.wav

Prepares a recording of a cassette data file for deduvidiro: reads IN (WAV, FLAC,
AIFF, ... in any sample format, rate and channel count), takes one channel, removes
the DC offset, resamples to 44,100 Hz, filters out the noise, brings the level to the
converter's, rebuilds clean edges and corrects the tape speed; writes OUT as an 8-bit
unsigned mono WAV file.
Then convert OUT with deduvidiro.

options:
  -c, --channel N   take channel N (1 = the first); default: the channel with the
                    clearest tape signal
  -m, --mix         take the mean of all channels
  -l, --lowpass HZ  the Gaussian low-pass's -3 dB point (0 = none; default 1500,
                    or 4000 with --no-rebuild)
      --level N     the typical peak swing of the output in sample steps (default
                    90, or 60 with --no-rebuild)
      --no-rebuild  keep the filtered wave instead of rebuilding it from its edges
      --rebuild     rebuild it (the default)
      --keep-speed  keep the recording's speed; by default a rebuilt wave is
                    stretched so that its bit cells have the converter's length
  -q, --quiet       report nothing but errors
  -h, --help        show this text
      --version     show the version

Exit status: 0 written; 1 the recording could not be read or OUT not written (nothing
is left at OUT); 64 a wrong command line.
)";
}

}  // namespace ddv::prep
