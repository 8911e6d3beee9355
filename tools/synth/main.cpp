// deduvidiro-synth: puts a file onto a tape recording (a WAV file), the reverse of the
// converter. See --help.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "synth/synth.h"

namespace {

using namespace ddv::synth;

constexpr const char* kHelp = R"(usage: deduvidiro-synth [options] INPUT OUTPUT.wav

Writes the tape recording of a tape file as a WAV file (canonical 44-byte header,
8-bit unsigned mono, 44100 Hz unless told otherwise), the input of deduvidiro.
The output is written atomically: a temporary file beside it, renamed at the end.

INPUT is a FIAD file when its name ends in ".fiad" (any case) or with --fiad: its
header gives the record count (byte 15 = sectors, byte 16 = bytes in the last
sector) and its sectors the data. Any other file (or with --raw) is the data
itself: 64 bytes per record, the last record padded with zeros, at most 255
records (16320 bytes). "-" reads standard input (as data unless --fiad).

Input:
  --fiad                 take INPUT as a FIAD file
  --raw                  take INPUT as plain data, whatever its name

Also:
  --write-fiad FILE      also write the FIAD file that the tape carries, as the
                         converter saves it (the header's name field is the base
                         name of FILE unless --fiad-name is given)
  --fiad-name NAME       the name field for --write-fiad (at most 10 characters)

Tape layout (what is recorded):
  --leader N             zero bytes before the first data mark (default 768)
  --gap N                zero bytes before every record copy (default 8)
  --trailer N            zero bytes after the last copy (default 0)
  --count A[,B]          record the two record-count bytes as A and B (B = A if
                         omitted) instead of the true count
  --corrupt R,C,P[,V]    in copy C (1 or 2) of record R (from 1) replace the byte
                         at place P (0 = data mark, 1..64 = data, 65 = check
                         byte) by V, or by its complement without V; repeatable
  --cut-after R[,C]      end the tape after copy C (default 2) of record R;
                         R = 0 ends it right after the record count

Channel (what the recorder and sound card make of it):
  --rate HZ              sample rate (default 44100)
  --bits 8|16            sample size (default 8; 16 is not for deduvidiro)
  --channels N           channels, all alike (default 1; >1 is not for deduvidiro)
  --bit-rate BPS         bit cells per second at nominal speed (default 1379)
  --swing S              amplitude of the tape level in sample steps around the
                         centre 128 (default 90)
  --dc D                 DC offset in sample steps (default 0)
  --invert               inverted polarity
  --hp HZ                first-order high-pass (default 20; 0 = none)
  --lp HZ                second-order low-pass (default 4500; 0 = none)
  --lp-q Q               quality of the low-pass (default 0.7071, Butterworth)
  --sharp                no filters at all: the ideal square wave (--hp 0 --lp 0)
  --snr DB               add noise, DB = 20 log10(swing / noise RMS)
  --noise white|hiss     kind of noise (default white): white is independent per
                         sample; hiss is white noise through a 1 kHz first-order
                         high-pass and the channel's low-pass
  --speed PCT            constant speed error in percent (+5 plays 5 % fast)
  --wow PCT[,HZ]         slow speed variation, depth in percent (rate 0.5 Hz)
  --flutter PCT[,HZ]     fast speed variation, depth in percent (rate 12 Hz)
  --dropout AT,MS,LEVEL  the level falls to LEVEL (0.3 = 30 %) for MS ms from AT
                         seconds into the recording; repeatable
  --dropouts N[,MS,LEVEL]  N dropouts (default 5 ms to 0.3) spread evenly over
                         the tape part of the recording
  --silence-before S     seconds of silence before the tape (default 0.1)
  --silence-after S      seconds of silence after it (default 0.1)
  --oversample N         sub-samples per sample for the filters (default 8)
  --seed N               seed of the noise (default 1); equal seeds, equal files

Samples are clipped at 0 and 255 (or at the 16-bit limits).
The default channel is clean but band-limited, as a tape gives it back.

Examples:
  deduvidiro-synth GAME.fiad game.wav             a FIAD file back onto tape
  deduvidiro-synth --speed -3 --snr 30 notes.txt notes.wav
  deduvidiro-synth --corrupt 2,1,10 --cut-after 3 data.bin broken.wav
)";

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "deduvidiro-synth: %s\n(see deduvidiro-synth --help)\n", message.c_str());
  std::exit(64);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

double number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v))
    usage(option + ": not a number: \"" + text + "\"");
  return v;
}

long whole(const std::string& option, const std::string& text, long low, long high) {
  const double v = number(option, text);
  if (v != std::floor(v) || v < static_cast<double>(low) || v > static_cast<double>(high)) {
    usage(option + ": \"" + text + "\" is not a whole number in " + std::to_string(low) + ".." +
          std::to_string(high));
  }
  return static_cast<long>(v);
}

std::vector<std::string> parts(const std::string& option, const std::string& text,
                               std::size_t least, std::size_t most) {
  std::vector<std::string> p = split(text);
  if (p.size() < least || p.size() > most)
    usage(option + ": wrong number of values in \"" + text + "\"");
  return p;
}

bool endsWithFiad(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".fiad";
}

struct SpreadRequest {
  int count = 0;
  double length = 0.005;
  double level = 0.3;
};

}  // namespace

int main(int argc, char** argv) {
  Layout layout;
  Channel channel;
  int bits = 8;
  int channels = 1;
  enum { Auto, Fiad, Raw } kind = Auto;
  SpreadRequest spread;
  std::string fiadOut, fiadName;
  std::vector<std::string> files;

  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      hasValue = true;
    }
    const auto next = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= args.size()) usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--fiad") {
      kind = Fiad;
    } else if (arg == "--raw") {
      kind = Raw;
    } else if (arg == "--write-fiad") {
      fiadOut = next();
    } else if (arg == "--fiad-name") {
      fiadName = next();
      if (fiadName.size() > 10) usage("--fiad-name: at most 10 characters");
    } else if (arg == "--leader") {
      layout.leaderBytes = static_cast<int>(whole(arg, next(), 0, 10000000));
    } else if (arg == "--gap") {
      layout.gapBytes = static_cast<int>(whole(arg, next(), 0, 1000000));
    } else if (arg == "--trailer") {
      layout.trailerBytes = static_cast<int>(whole(arg, next(), 0, 10000000));
    } else if (arg == "--count") {
      const auto p = parts(arg, next(), 1, 2);
      layout.count1 = static_cast<std::uint8_t>(whole(arg, p[0], 0, 255));
      layout.count2 = static_cast<std::uint8_t>(whole(arg, p.back(), 0, 255));
    } else if (arg == "--corrupt") {
      const auto p = parts(arg, next(), 3, 4);
      Corruption c;
      c.record = static_cast<int>(whole(arg, p[0], 1, 255));
      c.copy = static_cast<int>(whole(arg, p[1], 1, 2));
      c.position = static_cast<int>(whole(arg, p[2], 0, 65));
      if (p.size() == 4) c.value = static_cast<std::uint8_t>(whole(arg, p[3], 0, 255));
      layout.corruptions.push_back(c);
    } else if (arg == "--cut-after") {
      const auto p = parts(arg, next(), 1, 2);
      Cut cut;
      cut.record = static_cast<int>(whole(arg, p[0], 0, 255));
      if (p.size() == 2) cut.copy = static_cast<int>(whole(arg, p[1], 1, 2));
      layout.cut = cut;
    } else if (arg == "--rate") {
      channel.sampleRate = static_cast<double>(whole(arg, next(), 1000, 1000000));
    } else if (arg == "--bits") {
      bits = static_cast<int>(whole(arg, next(), 8, 16));
      if (bits != 8 && bits != 16) usage("--bits: 8 or 16");
    } else if (arg == "--channels") {
      channels = static_cast<int>(whole(arg, next(), 1, 8));
    } else if (arg == "--bit-rate") {
      channel.bitRate = number(arg, next());
    } else if (arg == "--swing") {
      channel.swing = number(arg, next());
    } else if (arg == "--dc") {
      channel.dcOffset = number(arg, next());
    } else if (arg == "--invert") {
      channel.inverted = true;
    } else if (arg == "--hp") {
      channel.highPassHz = number(arg, next());
    } else if (arg == "--lp") {
      channel.lowPassHz = number(arg, next());
    } else if (arg == "--lp-q") {
      channel.lowPassQ = number(arg, next());
    } else if (arg == "--sharp") {
      channel.highPassHz = 0;
      channel.lowPassHz = 0;
    } else if (arg == "--snr") {
      channel.snrDb = number(arg, next());
      if (channel.noise == Noise::None) channel.noise = Noise::White;
    } else if (arg == "--noise") {
      const std::string kindName = next();
      if (kindName == "white") {
        channel.noise = Noise::White;
      } else if (kindName == "hiss") {
        channel.noise = Noise::Hiss;
      } else if (kindName == "none") {
        channel.noise = Noise::None;
      } else {
        usage("--noise: white, hiss or none");
      }
    } else if (arg == "--speed") {
      channel.speedError = number(arg, next()) / 100.0;
    } else if (arg == "--wow") {
      const auto p = parts(arg, next(), 1, 2);
      channel.wow = number(arg, p[0]) / 100.0;
      if (p.size() == 2) channel.wowHz = number(arg, p[1]);
    } else if (arg == "--flutter") {
      const auto p = parts(arg, next(), 1, 2);
      channel.flutter = number(arg, p[0]) / 100.0;
      if (p.size() == 2) channel.flutterHz = number(arg, p[1]);
    } else if (arg == "--dropout") {
      const auto p = parts(arg, next(), 3, 3);
      channel.dropouts.push_back(
          {number(arg, p[0]), number(arg, p[1]) / 1000.0, number(arg, p[2])});
    } else if (arg == "--dropouts") {
      const auto p = parts(arg, next(), 1, 3);
      spread.count = static_cast<int>(whole(arg, p[0], 0, 100000));
      if (p.size() >= 2) spread.length = number(arg, p[1]) / 1000.0;
      if (p.size() >= 3) spread.level = number(arg, p[2]);
    } else if (arg == "--silence-before") {
      channel.silenceBefore = number(arg, next());
    } else if (arg == "--silence-after") {
      channel.silenceAfter = number(arg, next());
    } else if (arg == "--oversample") {
      channel.oversample = static_cast<int>(whole(arg, next(), 1, 64));
    } else if (arg == "--seed") {
      channel.seed = static_cast<std::uint64_t>(whole(arg, next(), 0, 9007199254740991L));
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) usage("give an input file and an output file");

  try {
    std::vector<std::uint8_t> input;
    if (files[0] == "-") {
      int c;
      while ((c = std::getchar()) != EOF) input.push_back(static_cast<std::uint8_t>(c));
    } else {
      input = readFile(files[0]);
    }
    const bool fiad = kind == Fiad || (kind == Auto && endsWithFiad(files[0]));
    const TapeData tape = fiad ? tapeFromFiad(input) : tapeFromBytes(input);
    const TapeImage image = layOut(tape, layout);
    const std::vector<std::int8_t> levels = halfCellLevels(bitsOf(image.bytes));
    if (spread.count > 0) {
      const auto more =
          spreadDropouts(channel, levels.size() / 2, spread.count, spread.length, spread.level);
      channel.dropouts.insert(channel.dropouts.end(), more.begin(), more.end());
    }
    const std::vector<float> wave = renderWaveform(levels, channel);
    const std::vector<std::uint8_t> wav =
        wavFile(wave, static_cast<std::uint32_t>(channel.sampleRate), bits, channels);
    writeFileAtomically(files[1], wav);
    if (!fiadOut.empty()) {
      if (fiadName.empty())
        fiadName = std::filesystem::path(fiadOut).filename().string().substr(0, 10);
      writeFileAtomically(fiadOut, fiadFile(tape, fiadName));
    }
  } catch (const SynthError& e) {
    std::fprintf(stderr, "deduvidiro-synth: %s\n", e.what());
    return 1;
  }
  return 0;
}
