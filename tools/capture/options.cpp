#include "capture/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace ddv::capture {
namespace {

double number(const char* text, const std::string& option, double low, double high) {
  const std::string s(text);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size() || !(value >= low && value <= high)) {
    throw UsageError(option + " wants a number from " + std::to_string(static_cast<int>(low)) +
                     " to " + std::to_string(static_cast<int>(high)) + ", not '" + s + "'");
  }
  return value;
}

bool endsWith(std::string name, const std::string& suffix) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

enum LongOnly { kListDevices = 1000, kRate, kChannels, kSilence, kMaxMinutes, kVersion };

}  // namespace

TakeFormat formatOf(const std::string& name) {
  if (endsWith(name, ".wav")) return TakeFormat::kWav;
  if (endsWith(name, ".flac")) return TakeFormat::kFlac;
  throw UsageError(name + ": the take's name must end in .wav or .flac");
}

Options parseOptions(int argc, char** argv) {
  static const option kLong[] = {{"device", required_argument, nullptr, 'd'},
                                 {"list-devices", no_argument, nullptr, kListDevices},
                                 {"rate", required_argument, nullptr, kRate},
                                 {"channels", required_argument, nullptr, kChannels},
                                 {"stop-after-silence", required_argument, nullptr, kSilence},
                                 {"max-minutes", required_argument, nullptr, kMaxMinutes},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, kVersion},
                                 {nullptr, 0, nullptr, 0}};
  Options o;
  opterr = 0;
  optind = 0;  // 0 rather than 1: getopt starts afresh, also on a second call in one process
  for (;;) {
    const int c = getopt_long(argc, argv, ":d:h", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'd':
        o.device = optarg;
        break;
      case kListDevices:
        o.listDevices = true;
        break;
      case kRate:
        o.rate = static_cast<int>(number(optarg, "--rate", 8000, 192000));
        break;
      case kChannels: {
        const double channels = number(optarg, "--channels", 1, 2);
        if (channels != 1 && channels != 2) throw UsageError("--channels wants 1 or 2");
        o.channels = static_cast<int>(channels);
        break;
      }
      case kSilence:
        o.stopAfterSilence = number(optarg, "--stop-after-silence", 0, 3600);
        break;
      case kMaxMinutes:
        o.maxMinutes = number(optarg, "--max-minutes", 0, 1440);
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
  if (o.help || o.version || o.listDevices) return o;
  std::vector<std::string> names(argv + optind, argv + argc);
  if (names.size() != 1) throw UsageError("give one file to record into (OUT.wav or OUT.flac)");
  o.output = names[0];
  o.format = formatOf(o.output);
  return o;
}

std::string usageText() {
  return R"(usage: deduvidiro-capture [options] OUT.wav|OUT.flac

Records a tape from the sound card into OUT (16-bit WAV or FLAC, by the name's
extension), with a level meter and a live decoding of the records. Press play on
the tape deck, watch the meters and the records; when the last record has been read
press q or Enter (or Ctrl-C). The take is kept whichever way it ends. Then read it
with deduvidiro-rescue (or deduvidiro-prep and deduvidiro).

options:
  -d, --device NAME          record from the capture device NAME (--list-devices
                             shows the names); default: the system's default
      --list-devices         show the capture devices' names, one a line
      --rate HZ              samples per second (default 44100)
      --channels 1|2         mono or stereo (default 2)
      --stop-after-silence S stop by itself after S seconds without tape signal,
                             once tape signal has been heard (default 5; 0: never)
      --max-minutes M        stop after M minutes at the latest
  -h, --help                 show this text
      --version              show the version

Exit status: 0 the take was saved (however it ended); 1 no device could be opened,
OUT could not be written (nothing is left at OUT), or the disk filled up (the take
so far is kept); 64 a wrong command line.
)";
}

}  // namespace ddv::capture
