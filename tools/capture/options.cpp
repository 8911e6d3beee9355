/*
 * Defines the program's command line: which options exist, how each value is checked and stored,
 * and the help text. addOptions only registers handlers; they run while the line is parsed and
 * write straight into the caller's Options, which must therefore outlive the parsing. takeOutput
 * then handles the operand and settles the take's format from its name. Values refused here are
 * reported by throwing UsageError.
 */
#include "capture/options.h"

#include <algorithm>
#include <cctype>

#include "platform/visible_text.h"
#include "rescue/outcome.h"

namespace ddv::capture {
namespace {

// Ignores the case of the name, which is taken by value because it is lowered in place; the suffix
// must already be in lower case. The name must be longer than the suffix, so "Side.WAV" passes for
// ".wav" but a bare ".wav" does not.
bool endsWith(std::string name, const std::string& suffix) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void addOptions(CommandLine& line, Options& o) {
  line.value("device", 'd', [&o](const std::string& v) { o.device = v; });
  line.flag("force", 0, [&o] { o.force = true; });
  line.flag("list-devices", 0, [&o] { o.listDevices = true; });
  line.value("rate", 0, [&o](const std::string& v) {
    o.rate = static_cast<int>(wholeNumber(v, 8000, 192000));
  });
  line.value("channels", 0,
             [&o](const std::string& v) { o.channels = static_cast<int>(wholeNumber(v, 1, 2)); });
  // The lower limit is 0 because 0 has a meaning of its own here: never stop by silence.
  line.value("stop-after-silence", 0,
             [&o](const std::string& v) { o.stopAfterSilence = decimalNumber(v, 0, 3600); });
  // Makes the handler for a free-text option. The handler keeps a reference to the field, not a
  // copy, and checks the text before storing it, so a refused value leaves the field as it was.
  auto text = [](std::string& field) {
    return [&field](const std::string& v) {
      if (hasControlCharacter(v)) throw UsageError("holds a control character");
      field = v;
    };
  };
  // Makes the handler for both --rescue and --archive, which share one folder field and differ in
  // the flag alone. The flag is captured by value, since the parameter is gone by the time the
  // handler runs.
  auto folder = [&o](bool archive) {
    return [&o, archive](const std::string& v) {
      if (!rescue::namesFolder(v)) throw UsageError("names a folder, ending in /");
      // A folder already stored shows that one of the two was given before: "--rescue a/ --archive
      // b/" is refused at b/, and so is --rescue given twice.
      if (!o.rescueFolder.empty()) throw UsageError("give --rescue or --archive, once");
      o.rescueFolder = v;
      o.archive = archive;
    };
  };
  line.value("rescue", 0, folder(false));
  line.value("archive", 0, folder(true));
  line.flag("no-receiver", 0, [&o] { o.receiver = false; });
  line.value("label", 0, text(o.label));
  line.value("note", 0, text(o.note));
  line.value("max-minutes", 0,
             [&o](const std::string& v) { o.maxMinutes = decimalNumber(v, 0, 1440); });
}

// Reads listDevices, so the options must have been handled before the operands; otherwise
// --list-devices without a file would be refused.
void takeOutput(const std::vector<std::string>& names, Options& o) {
  // Only a list request without names ends here; one that also names a file still goes through the
  // checks below.
  if (o.listDevices && names.empty()) return;
  if (names.size() != 1) throw UsageError("give one file to record into (OUT.wav or OUT.flac)");
  o.output = names[0];
  // The extension alone decides the format, and no other option sets it. A name with neither
  // ending is refused rather than given a default.
  if (endsWith(o.output, ".wav")) {
    o.format = TakeFormat::kWav;
  } else if (endsWith(o.output, ".flac")) {
    o.format = TakeFormat::kFlac;
  } else {
    throw UsageError(o.output, "the take's name must end in .wav or .flac");
  }
}

// A raw string, so line breaks and columns are printed just as typed here. Nothing ties it to
// addOptions: an option, limit or default changed in the code must be changed in this text by hand
// too.
std::string usageText() {
  return R"(usage: deduvidiro-capture [options] OUT.wav|OUT.flac

Records a tape from the sound card into OUT (16-bit WAV or FLAC, by the name's
extension), with a level meter and a live decoding of the records of every tape
file on the side. Press play on the tape deck, watch the meters and the files; at
the side's end press q or Enter (or Ctrl-C), or let it stop by itself after the
silence at its end. The take is kept whichever way it ends. Then read it
with deduvidiro-rescue (or deduvidiro-prep and deduvidiro).

options:
  -d, --device NAME          record from the capture device NAME (--list-devices
                             shows the names); default: the system's default
      --list-devices         show the default device, then the names SDL's driver
                             lists, one a line (and what it leaves out)
      --rate HZ              samples per second (default 44100)
      --channels 1|2         mono or stereo (default 2)
      --stop-after-silence S stop by itself after S seconds without tape signal,
                             once tape signal has been heard (default 40, longer
                             than the longest gap between the files of a side,
                             up to 30 s on real tapes; 0: never)
      --max-minutes M        stop after M minutes at the latest
      --rescue FOLDER/       when the take stops, write the side's FIAD files into
                             FOLDER (as deduvidiro-rescue -o FOLDER/ does), from
                             the live decoding and one reading of the take
                             (and with the second receiver when these leave a
                             record unconfirmed)
      --archive FOLDER/      the same as a BagIt bag (deduvidiro-rescue --archive)
      --no-receiver          the rescue on stop without the second receiver
      --label TEXT           what the take is called (the tape, its side), written
                             into it with the date, the device and the software
      --note TEXT            a note written into the take (the deck, the tape's state)
      --force                let OUT replace a file of that name (another take)
  -h, --help                 show this text
      --version              show the version

Exit status: 0 the take was saved (however it ended); with --rescue or --archive,
the rescue's status (0 every file whole, 3 some records not verified, 2 nothing
recovered, 1 not written), the take kept whatever it is; 1 no device could be opened,
OUT could not be written (nothing is left at OUT), or the disk filled up (the take
so far is kept, a whole file) or the device went away during the take (the take so
far is kept); 64 a wrong command line, or OUT is a file already (without --force),
a FIFO or a socket; 128 + N ended by signal N other than SIGINT (the take is kept).
)";
}

}  // namespace ddv::capture
