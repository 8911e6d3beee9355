#include "prep/options.h"

namespace ddv::prep {

void addOptions(CommandLine& line, Options& o) {
  Settings& settings = o.settings;
  line.value("channel", 'c', [&settings](const std::string& v) {
    settings.choice = ChannelChoice::kNamed;
    settings.channel = static_cast<std::size_t>(wholeNumber(v, 1, 1024)) - 1;
  });
  line.flag("mix", 'm', [&settings] { settings.choice = ChannelChoice::kMix; });
  line.value("lowpass", 'l', [&settings](const std::string& v) {
    settings.lowPassHz = decimalNumber(v, 0, 20000);
  });
  line.value("level", 0, [&settings](const std::string& v) {
    settings.targetSwing = decimalNumber(v, 1, 127);
  });
  line.flag("rebuild", 0, [&settings] { settings.rebuild = true; });
  line.flag("no-rebuild", 0, [&settings] { settings.rebuild = false; });
  line.flag("keep-speed", 0, [&settings] { settings.fixSpeed = false; });
  line.flag("quiet", 'q', [&o] { o.quiet = true; });
  line.takeOperands([&o](const std::vector<std::string>& names) {
    if (names.size() != 2) throw UsageError("give one recording to read and one WAV file to write");
    o.input = names[0];
    o.output = names[1];
  });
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
