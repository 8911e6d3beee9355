/*
 * Turns the command line of deduvidiro-prep into an Options value and holds the help text.
 * addOptions registers a handler per option, and each handler writes straight into the caller's
 * Options when its option is read; the operands come last, because how many names are needed
 * depends on --analyse. Options that exclude each other share one field, so the one read last
 * decides. The help text repeats defaults and limits by hand, so a change to an option has to be
 * made there too.
 */
#include "prep/options.h"

namespace ddv::prep {

// The handlers keep references to `o` and its settings, so `o` has to outlive the reading of
// `line`.
void addOptions(CommandLine& line, Options& o) {
  Settings& settings = o.settings;
  // Set before any option is read, so that --jobs can replace it.
  settings.jobs = everyCore();
  line.value("jobs", 'j', [&settings](const std::string& v) {
    settings.jobs = static_cast<std::size_t>(wholeNumber(v, 1, 1024));
  });
  line.value("channel", 'c', [&settings](const std::string& v) {
    settings.choice = ChannelChoice::kNamed;
    // Users count channels from 1 and the settings from 0: "-c 1" stores 0. The lower limit of 1
    // keeps the unsigned subtraction from wrapping around.
    settings.channel = static_cast<std::size_t>(wholeNumber(v, 1, 1024)) - 1;
  });
  // Replaces the choice made by --channel but leaves the stored channel number as it is.
  line.flag("mix", 'm', [&settings] { settings.choice = ChannelChoice::kMix; });
  line.flag("difference", 0, [&settings] { settings.choice = ChannelChoice::kDifference; });
  line.value("lowpass", 'l', [&settings](const std::string& v) {
    // Zero turns the low-pass off; the upper limit stays below 22,050 Hz, half the output rate.
    settings.lowPassHz = decimalNumber(v, 0, 20000);
  });
  line.value("level", 0, [&settings](const std::string& v) {
    // 127 is the largest swing that fits on both sides of the centre: 128 + 127 = 255 and 128 -
    // 127 = 1.
    settings.targetSwing = decimalNumber(v, 1, 127);
  });
  // This and the next two set the same mode; with none of them it keeps its default, and the
  // preparation chooses by measurement.
  line.flag("rebuild", 0, [&settings] { settings.mode = Mode::kRebuild; });
  line.flag("no-rebuild", 0, [&settings] { settings.mode = Mode::kFiltered; });
  line.flag("crossing", 0, [&settings] { settings.mode = Mode::kCrossing; });
  line.flag("keep-speed", 0, [&settings] { settings.fixSpeed = false; });
  line.flag("keep-hum", 0, [&settings] { settings.removeHum = false; });
  line.flag("analyse", 0, [&o] { o.analyse = true; });
  line.flag("analyze", 0, [&o] { o.analyse = true; });
  line.value("report", 0, [&o](const std::string& v) { o.reportPath = v; });
  line.flag("quiet", 'q', [&o] { o.quiet = true; });
  line.flag("force", 0, [&o] { o.force = true; });
  line.takeOperands([&o](const std::vector<std::string>& names) {
    // Reads a flag set by an option handler, so the options have to be handled before the names.
    // With --analyse `output` stays empty.
    if (o.analyse) {
      if (names.size() != 1) throw UsageError("--analyse reads one recording and writes nothing");
      o.input = names[0];
      return;
    }
    if (names.size() != 2) throw UsageError("give one recording to read and one WAV file to write");
    o.input = names[0];
    o.output = names[1];
  });
}

// A raw string, so line breaks and columns are printed just as they stand here, and indenting the
// text would show in the help.
std::string usageText() {
  return R"(usage: deduvidiro-prep [options] IN OUT.wav
       deduvidiro-prep --analyse [options] IN

Prepares a recording of a cassette data file for deduvidiro: reads IN (WAV, FLAC,
AIFF, Ogg, MP3, ... in any sample format, rate and channel count) twice, to measure it
and to prepare it; takes the channel with the strongest tape rhythm, removes the DC
offset and mains hum, resamples to 44,100 Hz, filters out the noise, follows the level
and the speed along the tape, silences what is not tape signal, rebuilds clean edges;
writes OUT as an 8-bit unsigned mono WAV file. It reports what it found on standard
error.
Then convert OUT with deduvidiro.

options:
  -c, --channel N   take channel N (1 = the first); default: the channel with the
                    clearest tape signal
  -m, --mix         take the mean of all channels
      --difference  take channel 1 minus channel 2 (a tape in opposite phase)
  -l, --lowpass HZ  the Gaussian low-pass's -3 dB point (0 = none; default 1500,
                    or 4000 with --no-rebuild)
      --level N     the typical peak swing of the output in sample steps (default
                    90, or 60 with --no-rebuild)
      --no-rebuild  keep the filtered, levelled wave instead of rebuilding it
      --rebuild     rebuild it from its edges, timed halfway between the levels
      --crossing    rebuild it, timing each edge where it crosses the centre line
                    (default: chosen by measurement, and said in the report)
      --keep-speed  keep the recording's speed; by default a rebuilt wave follows
                    the tape's speed so that its bit cells have the converter's length
      --keep-hum    leave mains hum in (by default it is notched out when found)
      --analyse     print the report and write nothing
      --report FILE also write the report as JSON to FILE
      --force       replace OUT though it is no prepared WAV file, and the report's
                    FILE though it is a recording (never IN, nor one output with the
                    other)
  -j, --jobs N      run the work on N threads (default: every core); the output is
                    the same, byte for byte, whatever N
  -q, --quiet       report nothing but errors
  -h, --help        show this text
      --version     show the version

Exit status: 0 written (or analysed); 1 the recording could not be read, changed while it
was read, or an output could not be written (nothing is written then, and older files
stay as they were); 64 a wrong command
line, or an output that would replace IN, the other output, or without --force a file of
another kind.
)";
}

}  // namespace ddv::prep
