// deduvidiro-synth: puts a file onto a tape recording (a WAV file), the reverse of the
// converter. See --help.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fiad/side_names.h"
#include "platform/command_line.h"
#include "platform/exit_status.h"
#include "platform/json_text.h"
#include "platform/output_file.h"
#include "platform/visible_text.h"
#include "synth/synth.h"

namespace {

using namespace ddv::synth;

// Turns one or more tape files into a WAV recording. main has addOptions bind each option to a
// field of one Request, lets the command line fill it, and then takes one of two paths. A single
// input is laid out as bytes, bits and half-cell levels, rendered whole in memory and written in
// one go. Several inputs, or an option that belongs to a side, go to recordWholeSide, which plans
// the length first and then streams the samples. Both paths check the output names before opening
// anything, write through an OutputSet that is committed last, and turn exceptions into messages
// and exit statuses.
constexpr const char* kHelp = R"(usage: deduvidiro-synth [options] INPUT... OUTPUT.wav

Writes the tape recording of a tape file as a WAV file (canonical 44-byte header,
8-bit unsigned mono, 44100 Hz unless told otherwise), the input of deduvidiro.
A file is written to a temporary file beside it and renamed when complete; a
device, a FIFO or "-" (standard output) is written directly.

INPUT is a FIAD file when its name ends in ".fiad" (any case) or with --fiad: its
header gives the record count (byte 15 = sectors, byte 16 = bytes in the last
sector) and its sectors the data. Any other file (or with --raw) is the data
itself: 64 bytes per record, the last record padded with zeros, at most 255
records (16320 bytes). "-" reads standard input (as data unless --fiad).

Several INPUTs make a whole side: the tape files one after another, each with
its own leader, with gaps between them (see "Whole side" below).

Input:
  --fiad                 take INPUT as a FIAD file
  --raw                  take INPUT as plain data, whatever its name

Also:
  -h, --help             show this text
  --version              show the version
  --write-fiad FILE      also write the FIAD file that the tape carries, as the
                         converter saves it (the header's name field is the base
                         name of FILE unless --fiad-name is given)
  --fiad-name NAME       the name field for --write-fiad (at most 10 characters)
  --force                let OUTPUT replace a file that is no recording, and
                         --write-fiad's FILE one that is (never INPUT, nor one
                         output the other)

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

Whole side (several INPUTs, or one with these options):
  --gaps S[,S...]        seconds without signal between one file and the next (the
                         last value goes on for the rest; default 3)
  --gap-kind silence|hiss  the gaps (and --silence-before/after) are digital
                         silence (default) or tape hiss: the channel's noise, which
                         is on the files too (--noise hiss, at --snr or 30 dB)
  --count-of N,A[,B]     record file N's two count bytes as A and B
  --start-in N,R[,C]     the recording starts in the gap before copy C (default
                         1) of record R of file N: a take that started late
  --end-after N,R[,C]    the recording ends after copy C (default 2) of record R
                         of file N: a take that stopped early
  --map FILE             write the side's record map as JSON: every file, its
                         records and where each copy lies in the recording
  --write-fiad FOLDER/   write the FIAD file of every file of the side into the
                         folder as STEM01, STEM02, ... (the stem from --fiad-name or
                         the folder's name), as deduvidiro-rescue names them

Channel (what the recorder and sound card make of it):
  --rate HZ              sample rate (default 44100)
  --bits 8|16            sample size (default 8; 16 is not for deduvidiro)
  --channels N           channels, all alike (default 1; >1 is not for deduvidiro)
  --channel-gains G1,G2..  one channel per gain, the tape signal times the gain in
                         each (0 = silent, -1 = opposite phase): "0,1" puts the tape
                         in the right channel only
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
  --drift PCT            the speed changes by PCT percent from the tape's start to
                         its end (-15: a motor slowing down)
  --gain-swing DB[,S]    the level swings by +-DB dB every S seconds (default 4):
                         a recorder's automatic gain, worn tape
  --band-low HZ          a second-order high-pass: a telephone band's low edge
  --all-pass N[,HZ]      N first-order all-pass sections at HZ (default 1000):
                         phase distortion, as of a misaligned head
  --hum A[,HZ[,LINES]]   mains hum of amplitude A at HZ (default 50) and its
                         multiples up to the LINES-th, each 0.6 of the one below
  --rumble RMS           low rumble (noise below about 25 Hz)
  --thump A              the play key's thump early in the silence before the tape
  --clicks N,A           N clicks of amplitude A over the silence before the tape
  --other-speech LEVEL   with 2 channels: speech-like sound of peak LEVEL in the
                         second channel instead of the tape
  --print-through DB[,S]  a ghost of the tape signal DB dB down (e.g. -16), S
                         seconds after it (default 1.5; negative: a pre-echo), as a
                         neighbouring layer of tape prints onto this one
  --silence-before S     seconds of silence before the tape (default 0.1); noise
                         (--snr) fills it, and the silence after, as tape hiss does
  --silence-after S      seconds of silence after it (default 0.1)
  --oversample N         sub-samples per sample for the filters (default 8)
  --seed N               seed of the noise (default 1); equal seeds, equal files

Samples are clipped at 0 and 255 (or at the 16-bit limits).
The default channel is clean but band-limited, as a tape gives it back.

Examples:
  deduvidiro-synth GAME.fiad game.wav             a FIAD file back onto tape
  deduvidiro-synth --speed -3 --snr 30 notes.txt notes.wav
  deduvidiro-synth --corrupt 2,1,10 --cut-after 3 data.bin broken.wav

Exit status: 0 written; 1 the input could not be read or is no tape file, or an output
could not be written (nothing is written then); 64 a wrong command line, or an output
that would replace INPUT, the other output, or without --force a file of another kind.
)";

// Compares the last five characters without regard to case, so "GAME.FIAD" matches, and so does a
// name that is just ".fiad".
bool endsWithFiad(const std::string& name) {
  // Without this, size() - 5 would wrap to a huge unsigned number for a short name such as "a.b",
  // and substr would throw out_of_range.
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
  // negative, as in a UTF-8 name; hence the cast to unsigned char first.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".fiad";
}

// The --dropouts request, kept apart from Channel because the places can only be worked out once
// the tape's length in bits is known. A count of 0 asks for none; the length is in seconds, so
// 0.005 is 5 ms.
struct SpreadRequest {
  int count = 0;
  double length = 0.005;
  double level = 0.3;
};

// Everything the command line asks for.
struct Request {
  // One layout serves every input: on a side it is copied to each file, and only the count bytes
  // can then be set per file.
  Layout layout;
  Channel channel;
  int bits = 8;
  int channels = 1;
  std::vector<double> channelGains;  // empty: every channel alike
  double otherSpeech = 0;            // the second channel's speech-like sound, peak level
  double drift = 0;                  // the speed's change over the tape, fraction
  // Auto decides by the input's name, for each input separately; Fiad and Raw hold for all inputs
  // of the run, whatever they are called.
  enum { Auto, Fiad, Raw } kind = Auto;
  SpreadRequest spread;
  std::string fiadOut, fiadName;
  bool force = false;  // --force: the WAV file may replace a file that is no recording
  // A whole side.
  bool side = false;
  // Seconds between one file and the next. Left empty when only other side options, or just
  // several inputs, were given; it is handed on to Side as it is.
  std::vector<double> gaps;
  GapKind gapKind = GapKind::Silence;
  std::vector<std::pair<int, std::pair<int, int>>> countsOf;  // file, its two count bytes
  // Left without a value unless --start-in or --end-after was given, so an unset limit is distinct
  // from any real place on the side.
  std::optional<SidePlace> startIn, endAfter;
  std::string mapOut;
};

// Reads "file,record[,copy]", all counted from 1. The default copy is the caller's, since a start
// and an end want different ones: "2,5" becomes copy 1 of record 5 for --start-in, but copy 2 for
// --end-after.
SidePlace sidePlace(const std::string& text, int copy) {
  const auto p = ddv::commaList(text, 2, 3);
  SidePlace place;
  place.file = static_cast<int>(ddv::wholeNumber(p[0], 1, 1000));
  place.record = static_cast<int>(ddv::wholeNumber(p[1], 1, 255));
  place.copy = p.size() == 3 ? static_cast<int>(ddv::wholeNumber(p[2], 1, 2)) : copy;
  return place;
}

// The narrowing to int is lossless because the callers' bounds all lie within int, and wholeNumber
// is given those same bounds.
int whole(const std::string& text, int low, int high) {
  return static_cast<int>(ddv::wholeNumber(text, low, high));
}

// Only registers handlers; nothing in the request changes until the line is parsed. The handlers
// hold references into r, so the Request has to outlive the parsing, which is why main declares it
// before the CommandLine. A value that breaks a rule of its own option is reported by throwing
// UsageError.
void addOptions(ddv::CommandLine& line, Request& r) {
  using ddv::commaList;
  using ddv::decimalNumber;
  using ddv::UsageError;
  Layout& layout = r.layout;
  Channel& channel = r.channel;
  line.flag("fiad", 0, [&r] { r.kind = Request::Fiad; });
  line.flag("raw", 0, [&r] { r.kind = Request::Raw; });
  line.flag("force", 0, [&r] { r.force = true; });
  line.value("write-fiad", 0, [&r](const std::string& v) { r.fiadOut = v; });
  line.value("fiad-name", 0, [&r](const std::string& v) {
    if (v.size() > 10) throw UsageError("at most 10 characters");
    if (ddv::hasControlCharacter(v)) throw UsageError("holds a control character");
    r.fiadName = v;
  });
  line.value("leader", 0,
             [&layout](const std::string& v) { layout.leaderBytes = whole(v, 0, 10000000); });
  line.value("gap", 0, [&layout](const std::string& v) { layout.gapBytes = whole(v, 0, 1000000); });
  line.value("trailer", 0,
             [&layout](const std::string& v) { layout.trailerBytes = whole(v, 0, 10000000); });
  // p.back() covers both forms: "5" has one item, so both bytes become 5, while "5,6" gives 5 and
  // 6.
  line.value("count", 0, [&layout](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    layout.count1 = static_cast<std::uint8_t>(whole(p[0], 0, 255));
    layout.count2 = static_cast<std::uint8_t>(whole(p.back(), 0, 255));
  });
  // Each use adds one corruption, so the option can be repeated. Without a fourth item the value
  // stays unset, which is how "use the complement" is told apart from an explicit 0.
  line.value("corrupt", 0, [&layout](const std::string& v) {
    const auto p = commaList(v, 3, 4);
    Corruption c;
    c.record = whole(p[0], 1, 255);
    c.copy = whole(p[1], 1, 2);
    c.position = whole(p[2], 0, kCheckBytePlace);
    if (p.size() == 4) c.value = static_cast<std::uint8_t>(whole(p[3], 0, 255));
    layout.corruptions.push_back(c);
  });
  // Record 0 is allowed here, unlike in --corrupt, because it means a tape that ends right after
  // the record count.
  line.value("cut-after", 0, [&layout](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    Cut cut;
    cut.record = whole(p[0], 0, 255);
    if (p.size() == 2) cut.copy = whole(p[1], 1, 2);
    layout.cut = cut;
  });
  line.value("rate", 0,
             [&channel](const std::string& v) { channel.sampleRate = whole(v, 1000, 1000000); });
  line.value("bits", 0, [&r](const std::string& v) {
    // The range check alone would let 9 to 15 through, so the two valid sizes are checked again
    // below.
    r.bits = whole(v, 8, 16);
    if (r.bits != 8 && r.bits != 16) throw UsageError("wants 8 or 16, not '" + v + "'");
  });
  line.value("channels", 0, [&r](const std::string& v) { r.channels = whole(v, 1, 8); });
  // Cleared first, so a repeated option replaces the earlier list instead of lengthening it. The
  // number of gains also sets the number of channels: "0,1" makes two, the first silent and the
  // second carrying the tape.
  line.value("channel-gains", 0, [&r](const std::string& v) {
    r.channelGains.clear();
    for (const std::string& g : commaList(v, 1, 8))
      r.channelGains.push_back(decimalNumber(g, -4, 4));
    r.channels = static_cast<int>(r.channelGains.size());
  });
  line.value("bit-rate", 0,
             [&channel](const std::string& v) { channel.bitRate = decimalNumber(v); });
  line.value("swing", 0, [&channel](const std::string& v) { channel.swing = decimalNumber(v); });
  line.value("dc", 0, [&channel](const std::string& v) { channel.dcOffset = decimalNumber(v); });
  line.flag("invert", 0, [&channel] { channel.inverted = true; });
  line.value("hp", 0, [&channel](const std::string& v) { channel.highPassHz = decimalNumber(v); });
  line.value("lp", 0, [&channel](const std::string& v) { channel.lowPassHz = decimalNumber(v); });
  line.value("lp-q", 0, [&channel](const std::string& v) { channel.lowPassQ = decimalNumber(v); });
  // Zero switches a filter off, so this is the same as --hp 0 --lp 0; a cutoff set by a handler
  // that runs afterwards turns that filter on again.
  line.flag("sharp", 0, [&channel] {
    channel.highPassHz = 0;
    channel.lowPassHz = 0;
  });
  // A ratio without a kind of noise would have no effect, so white noise is chosen when none is
  // set. A kind already chosen is kept, which lets --noise hiss and --snr be given in either
  // order.
  line.value("snr", 0, [&channel](const std::string& v) {
    channel.snrDb = decimalNumber(v);
    if (channel.noise == Noise::None) channel.noise = Noise::White;
  });
  line.value("noise", 0, [&channel](const std::string& v) {
    if (v == "white") {
      channel.noise = Noise::White;
    } else if (v == "hiss") {
      channel.noise = Noise::Hiss;
    } else if (v == "none") {
      channel.noise = Noise::None;
    } else {
      throw UsageError("wants white, hiss or none, not '" + v + "'");
    }
  });
  // Percentages are stored as fractions, here and for wow, flutter and drift: --speed 5 becomes
  // 0.05, and main multiplies the bit rate by 1 + 0.05.
  line.value("speed", 0,
             [&channel](const std::string& v) { channel.speedError = decimalNumber(v) / 100.0; });
  line.value("wow", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    channel.wow = decimalNumber(p[0]) / 100.0;
    if (p.size() == 2) channel.wowHz = decimalNumber(p[1]);
  });
  line.value("flutter", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    channel.flutter = decimalNumber(p[0]) / 100.0;
    if (p.size() == 2) channel.flutterHz = decimalNumber(p[1]);
  });
  // Adds to the list at each use. The order is start in seconds, length in milliseconds, level as
  // a fraction: "2,5,0.3" is stored as 2, 0.005 and 0.3.
  line.value("dropout", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 3, 3);
    channel.dropouts.push_back(
        {decimalNumber(p[0]), decimalNumber(p[1]) / 1000.0, decimalNumber(p[2])});
  });
  // Items left out keep the defaults of SpreadRequest: "10,20" asks for ten dropouts of 0.02 s at
  // level 0.3.
  line.value("dropouts", 0, [&r](const std::string& v) {
    const auto p = commaList(v, 1, 3);
    r.spread.count = whole(p[0], 0, 100000);
    if (p.size() >= 2) r.spread.length = decimalNumber(p[1]) / 1000.0;
    if (p.size() >= 3) r.spread.level = decimalNumber(p[2]);
  });
  // Kept in the request, not the channel, since this is the change over the whole tape and the
  // channel wants a rate per second; main converts it once the tape's length is known.
  line.value("drift", 0, [&r](const std::string& v) { r.drift = decimalNumber(v, -40, 40) / 100; });
  line.value("gain-swing", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    channel.gainSwingDb = decimalNumber(p[0], 0, 40);
    if (p.size() == 2) channel.gainSwingSeconds = decimalNumber(p[1], 0.01, 1e6);
  });
  line.value("band-low", 0,
             [&channel](const std::string& v) { channel.bandLowHz = decimalNumber(v, 0); });
  line.value("all-pass", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    channel.allPassStages = whole(p[0], 0, 16);
    if (p.size() == 2) channel.allPassHz = decimalNumber(p[1], 1);
  });
  line.value("hum", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 1, 3);
    channel.humSteps = decimalNumber(p[0], 0);
    if (p.size() >= 2) channel.humHz = decimalNumber(p[1], 1);
    if (p.size() == 3) channel.humHarmonics = whole(p[2], 1, 40);
  });
  line.value("rumble", 0,
             [&channel](const std::string& v) { channel.rumbleSteps = decimalNumber(v, 0); });
  line.value("thump", 0,
             [&channel](const std::string& v) { channel.thumpSteps = decimalNumber(v); });
  line.value("clicks", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 2, 2);
    channel.clicks = whole(p[0], 0, 10000);
    channel.clickSteps = decimalNumber(p[1]);
  });
  line.value("other-speech", 0,
             [&r](const std::string& v) { r.otherSpeech = decimalNumber(v, 0); });
  line.value("print-through", 0, [&channel](const std::string& v) {
    const auto p = commaList(v, 1, 2);
    channel.printThroughDb = decimalNumber(p[0], -120, 0);
    if (p.size() == 2) channel.printThroughSeconds = decimalNumber(p[1], -3600, 3600);
  });
  line.value("silence-before", 0,
             [&channel](const std::string& v) { channel.silenceBefore = decimalNumber(v); });
  line.value("silence-after", 0,
             [&channel](const std::string& v) { channel.silenceAfter = decimalNumber(v); });
  line.value("oversample", 0,
             [&channel](const std::string& v) { channel.oversample = whole(v, 1, 64); });
  // Giving any option of a side selects recordWholeSide even for a single input, so each handler
  // from here to --map sets this flag. The old list is dropped, so the last --gaps counts.
  line.value("gaps", 0, [&r](const std::string& v) {
    r.side = true;
    r.gaps.clear();
    for (const std::string& g : commaList(v, 1, 1000)) r.gaps.push_back(decimalNumber(g, 0, 3600));
  });
  line.value("gap-kind", 0, [&r](const std::string& v) {
    r.side = true;
    if (v == "silence") {
      r.gapKind = GapKind::Silence;
    } else if (v == "hiss") {
      r.gapKind = GapKind::Hiss;
    } else {
      throw UsageError("wants silence or hiss, not '" + v + "'");
    }
  });
  // Entries pile up in command-line order and are applied once the files are read. As with
  // --count, a single value serves for both bytes: "2,7" gives file 2 the bytes 7 and 7.
  line.value("count-of", 0, [&r](const std::string& v) {
    r.side = true;
    const auto p = commaList(v, 2, 3);
    r.countsOf.push_back({whole(p[0], 1, 1000), {whole(p[1], 0, 255), whole(p.back(), 0, 255)}});
  });
  // A start defaults to copy 1 and an end to copy 2, so without a copy number the record named is
  // kept whole at either limit.
  line.value("start-in", 0, [&r](const std::string& v) {
    r.side = true;
    r.startIn = sidePlace(v, 1);
  });
  line.value("end-after", 0, [&r](const std::string& v) {
    r.side = true;
    r.endAfter = sidePlace(v, 2);
  });
  line.value("map", 0, [&r](const std::string& v) {
    r.side = true;
    r.mapOut = v;
  });
  line.value("seed", 0, [&channel](const std::string& v) {
    channel.seed = static_cast<std::uint64_t>(ddv::wholeNumber(v, 0, 9007199254740991LL));
  });
}

// Reads one input of a side and splits it into tape data, as FIAD or as plain bytes.
TapeData tapeOf(const std::string& path, const Request& r) {
  const bool fiad = r.kind == Request::Fiad || (r.kind == Request::Auto && endsWithFiad(path));
  // Left outside the try block: only errors from interpreting the contents get the path put in
  // front below. On a side with many inputs that prefix is what tells the user which one is wrong.
  const std::vector<std::uint8_t> input = readTapeInput(path, fiad);
  try {
    return fiad ? tapeFromFiad(input) : tapeFromBytes(input);
  } catch (const SynthError& e) {
    throw SynthError(path + ": " + e.what());
  }
}

// Gives every position twice, as a whole sample number and in seconds. Ordered JSON keeps the keys
// in the order written here; the plain json type would sort them by name.
nlohmann::ordered_json mapJson(const SideMap& map) {
  using json = nlohmann::ordered_json;
  // Rounded to whole microseconds: at 44100 Hz sample 22050 is 0.5, and sample 1 is 0.000023
  // instead of a long fraction.
  const auto seconds = [&map](double sample) {
    return std::round(sample / map.sampleRate * 1e6) / 1e6;
  };
  // Positions in the map are fractional because bit cells do not fall on sample boundaries;
  // llround takes the nearest sample, with halves going away from zero. Inside this function the
  // name hides the option parser's whole.
  const auto whole = [](double sample) { return static_cast<std::int64_t>(std::llround(sample)); };
  json files = json::array();
  for (const FileOnSide& f : map.files) {
    json copies = json::array();
    for (const CopyOnSide& c : f.copies) {
      copies.push_back({{"record", c.record},
                        {"copy", c.copy},
                        {"start_sample", whole(c.startSample)},
                        {"end_sample", whole(c.endSample)},
                        {"start_seconds", seconds(c.startSample)},
                        {"end_seconds", seconds(c.endSample)}});
    }
    files.push_back({{"number", f.number},
                     {"input", f.input},
                     {"records", f.records},
                     {"held", f.held},
                     {"leader_sample", whole(f.leaderSample)},
                     {"count_sample", whole(f.countSample)},
                     {"end_sample", whole(f.endSample)},
                     {"leader_seconds", seconds(f.leaderSample)},
                     {"count_seconds", seconds(f.countSample)},
                     {"end_seconds", seconds(f.endSample)},
                     {"copies", copies}});
  }
  return {{"sample_rate", map.sampleRate},
          {"samples", map.samples},
          {"seconds", seconds(static_cast<double>(map.samples))},
          {"files", files}};
}

// Several inputs, or the options of a side: the whole side, rendered a file at a time.
int recordWholeSide(Request& r, const std::vector<std::string>& files) {
  try {
    // These three are worked out or mixed in by main's single-file path alone, so a side would
    // silently drop them. The refusal comes before any output is opened. A value of 0 counts as
    // not given, and --dropout is still allowed because it lives in the channel.
    if (r.otherSpeech > 0 || r.drift != 0 || r.spread.count > 0) {
      throw SynthError("--other-speech, --drift and --dropouts are for one file, not a side");
    }
    // The FIAD files' names, known before anything is written: one input's as named, a
    // folder's (a name that ends in "/") as STEM01, STEM02, ...
    const int count = static_cast<int>(files.size()) - 1;
    // The trailing slash alone makes it a folder, whether or not it exists. With several inputs a
    // plain file name is refused, since every file of the side would be written to that one name.
    const bool toFolder = !r.fiadOut.empty() && r.fiadOut.back() == '/';
    if (!r.fiadOut.empty() && !toFolder && count > 1) {
      throw ddv::UsageError("--write-fiad", r.fiadOut + " names one file, and the side has " +
                                                std::to_string(count) +
                                                "; give a folder: " + r.fiadOut + "/");
    }
    const std::filesystem::path folder(r.fiadOut);
    // The trailing slash leaves an empty last component, so parent_path removes it first:
    // "tapes/side1/" becomes "tapes/side1", whose filename is "side1". The stem is used only when
    // writing to a folder.
    const std::string stem =
        r.fiadName.empty() ? std::filesystem::path(r.fiadOut).parent_path().filename().string()
                           : r.fiadName;
    // The stem becomes part of a path below, where a slash would point into another folder than
    // the one asked for.
    if (toFolder && stem.find('/') != std::string::npos)
      throw ddv::UsageError("--fiad-name", "holds a /; the FIAD files' names are made from it");
    // n counts from 1. The planned names and the files opened later both come from here, so what
    // checkOutputs has approved is what gets written.
    auto fiadPath = [&](int n) {
      return toFolder ? (folder / ddv::sideFileName(stem, n, count)).string() : r.fiadOut;
    };
    // The name stored inside the FIAD file, as opposed to its path. For a single file folder holds
    // that file's own path, so "out/GAME" passes "GAME" to nameField unless --fiad-name was given.
    auto fiadName = [&](int n) {
      if (toFolder) return ddv::sideFiadName(stem, n, count);
      return r.fiadName.empty() ? ddv::fiad::nameField(folder.filename().string()) : r.fiadName;
    };
    const std::vector<std::string> inputs(files.begin(), files.end() - 1);
    std::vector<ddv::PlannedOutput> outputsPlanned{{files.back(), "a WAV file", "the WAV file"}};
    if (!r.mapOut.empty()) outputsPlanned.push_back({r.mapOut, "", "the map"});
    if (!r.fiadOut.empty()) {
      for (int n = 1; n <= count; ++n)
        outputsPlanned.push_back({fiadPath(n), "", toFolder ? "a FIAD file" : "the FIAD file"});
    }
    // Has to come before the outputs are opened, and needs the full list, FIAD files included, so
    // that clashes between outputs or with an input are found before anything is touched.
    ddv::checkOutputs(inputs, outputsPlanned, r.force);
    // Every output or none.
    ddv::OutputSet outputs;
    // This reference and the map's pointer are still used after further add calls, so OutputSet
    // must not move its files when it grows.
    ddv::OutputFile& wavOut = outputs.add(files.back(), ddv::Dash::StandardOutput);
    ddv::OutputFile* mapFile = nullptr;
    if (!r.mapOut.empty()) mapFile = &outputs.add(r.mapOut, ddv::Dash::StandardOutput);
    Side side;
    side.gaps = r.gaps;
    side.gapKind = r.gapKind;
    side.startAt = r.startIn;
    side.endAfter = r.endAfter;
    // All inputs are read before a sample is written, so a bad last file ends the run before any
    // rendering. The loop stops one short because the last operand is the output.
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
      SideFile file;
      file.input = files[i];
      file.tape = tapeOf(files[i], r);
      file.layout = r.layout;
      side.files.push_back(std::move(file));
    }
    // Runs after the shared layout has been copied, so --count-of overrides --count for its file.
    // If a file is named twice, the later entry wins. The option's lower bound of 1 keeps file - 1
    // from going negative; the upper end depends on the number of inputs and is checked here.
    for (const auto& [file, counts] : r.countsOf) {
      if (file > static_cast<int>(side.files.size()))
        throw SynthError("--count-of " + std::to_string(file) + ": the side has no such file");
      side.files[static_cast<std::size_t>(file - 1)].layout.count1 =
          static_cast<std::uint8_t>(counts.first);
      side.files[static_cast<std::size_t>(file - 1)].layout.count2 =
          static_cast<std::uint8_t>(counts.second);
    }
    // A copy, so that the default for hiss does not alter the request. Hiss gaps need a noise to
    // be made of; if --snr or --noise has already chosen one, its kind and level are kept.
    Channel channel = r.channel;
    if (side.gapKind == GapKind::Hiss && channel.noise == Noise::None) {
      channel.noise = Noise::Hiss;
      channel.snrDb = 30;
    }
    // The WAV header comes first and holds the data size, and the samples are streamed, so the
    // length has to be known before rendering. recordSide must therefore deliver exactly
    // planned.samples samples for the same side and channel.
    const SideMap planned = mapSide(side, channel);
    // Bytes for one sample of all channels: two channels of 16 bits give 2 * 16 / 8 = 4. bits is 8
    // or 16, so nothing is lost in the division.
    const int bytesPerFrame = r.channels * r.bits / 8;
    const std::uint64_t size = planned.samples * static_cast<std::uint64_t>(bytesPerFrame);
    wavOut.write(
        wavHeader(size, static_cast<std::uint32_t>(channel.sampleRate), r.bits, r.channels));
    // Each block is converted and written as it arrives, so the whole side never has to be in
    // memory as samples. The map returned at the end, not the planned one, goes into the JSON
    // file.
    const SideMap map = recordSide(side, channel, [&](std::span<const float> wave) {
      wavOut.write(wavSamples(wave, r.bits, r.channels, r.channelGains));
    });
    // RIFF chunks are padded to an even length and the pad byte is not part of the size in the
    // header. It matters for an odd number of 8-bit mono samples: 44101 data bytes are followed by
    // one zero.
    if (size & 1) wavOut.write(std::vector<std::uint8_t>{0});
    if (mapFile) {
      const std::string text = ddv::jsonText(mapJson(map));
      mapFile->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // The folder has to exist before the files in it are opened. fiadFile is given the tape data
    // and a name but not the layout, so --corrupt, --cut-after and changed count bytes are not
    // passed on to these files.
    if (!r.fiadOut.empty()) {
      if (toFolder) outputs.makeFolder(r.fiadOut);
      for (int n = 1; n <= count; ++n) {
        ddv::OutputFile& fiad = outputs.add(fiadPath(n));
        fiad.write(fiadFile(side.files[static_cast<std::size_t>(n - 1)].tape, fiadName(n)));
        fiad.finish();
      }
    }
    // The last step: an exception anywhere above skips it, and the outputs are left uncommitted.
    outputs.commit();
  } catch (const SynthError& e) {
    // Handlers are tried in order, so the one for std::exception has to stay last or it would hide
    // the others. Command-line mistakes and refused outputs give the usage status; failures of
    // reading, rendering or writing give 1.
    ddv::printMessage("deduvidiro-synth", "", e.what());
    return 1;
  } catch (const ddv::UsageError& e) {
    ddv::printMessage("deduvidiro-synth", e.name, e.reason);
    return ddv::kExitUsage;
  } catch (const ddv::OutputRefused& e) {
    ddv::printMessage("deduvidiro-synth", e.path(), e.reason());
    return ddv::kExitUsage;
  } catch (const ddv::OutputError& e) {
    ddv::printMessage("deduvidiro-synth", e.path(), e.reason());
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    ddv::printMessage("deduvidiro-synth", e.path1().string(), e.code().message());
    return 1;
  } catch (const std::exception& e) {
    ddv::printMessage("deduvidiro-synth", "", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// Handles a single input itself and passes a side on. Later steps may index files[0] and files[1]
// freely because the operand check demands at least two names.
int main(int argc, char** argv) {
  Request request;
  ddv::CommandLine line("deduvidiro-synth", kHelp);
  addOptions(line, request);
  line.takeOperands([](const std::vector<std::string>& names) {
    if (names.size() < 2) throw ddv::UsageError("give an input file and an output file");
  });
  // A false result ends the run here, and the status to return is the command line's own.
  if (!line.parse(argc, argv)) return line.exitStatus();
  const std::vector<std::string>& files = line.operands();
  // The last operand is the output, so three names already mean two inputs.
  if (files.size() > 2 || request.side) return recordWholeSide(request, files);
  Layout& layout = request.layout;
  Channel& channel = request.channel;
  const int bits = request.bits;
  const int channels = request.channels;
  const std::vector<double>& channelGains = request.channelGains;
  const double otherSpeech = request.otherSpeech;
  const double drift = request.drift;
  const auto kind = request.kind;
  const SpreadRequest& spread = request.spread;
  const std::string& fiadOut = request.fiadOut;
  // Not const, unlike its neighbours: an empty name is filled in from the output file's name
  // further down.
  std::string& fiadName = request.fiadName;

  try {
    // Same order as for a side: check all the names, then open all the outputs, then read the
    // input.
    std::vector<ddv::PlannedOutput> planned{{files[1], "a WAV file", "the WAV file"}};
    if (!fiadOut.empty()) planned.push_back({fiadOut, "", "the FIAD file"});
    ddv::checkOutputs({files[0]}, planned, request.force);
    // The outputs are opened first: one that cannot be written is refused before the work.
    // Both or neither.
    ddv::OutputSet outputs;
    ddv::OutputFile& wavOut = outputs.add(files[1], ddv::Dash::StandardOutput);
    ddv::OutputFile* fiadOutFile = nullptr;
    if (!fiadOut.empty()) fiadOutFile = &outputs.add(fiadOut, ddv::Dash::StandardOutput);
    const bool fiad = kind == Request::Fiad || (kind == Request::Auto && endsWithFiad(files[0]));
    const std::vector<std::uint8_t> input = readTapeInput(files[0], fiad);
    TapeData tape;
    // Puts the input's path in front of the message, as tapeOf does for a side; the outer handler
    // prints it without a name of its own.
    try {
      tape = fiad ? tapeFromFiad(input) : tapeFromBytes(input);
    } catch (const SynthError& e) {
      throw SynthError(files[0] + ": " + e.what());
    }
    // The data becomes tape bytes with leader, gaps and any damage, then bits, then two signal
    // levels for each bit. That is why levels.size() / 2 is the number of bit cells below.
    const TapeImage image = layOut(tape, layout);
    const std::vector<std::int8_t> levels = halfCellLevels(bitsOf(image.bytes));
    // Has to wait for the bit count, since the dropouts are spread over the tape part, and has to
    // precede rendering. The new ones join those given by --dropout.
    if (spread.count > 0) {
      const auto more =
          spreadDropouts(channel, levels.size() / 2, spread.count, spread.length, spread.level);
      channel.dropouts.insert(channel.dropouts.end(), more.begin(), more.end());
    }
    // Dividing by the duration gives a rate per second. With 13790 bits at 1379 bits per second
    // and no speed error the tape lasts 10 s, so --drift -15 (-0.15) becomes -0.015 per second.
    if (drift != 0) {  // over the tape's length at its starting speed
      channel.speedDrift = drift / (static_cast<double>(levels.size() / 2) /
                                    (channel.bitRate * (1 + channel.speedError)));
    }
    const std::vector<float> wave = renderWaveform(levels, channel);
    const auto rate = static_cast<std::uint32_t>(channel.sampleRate);
    std::vector<std::uint8_t> wav;
    // The generated sound is made as long as the tape's wave, so both channels have the same
    // number of samples. It fills the second channel, hence the demand for exactly two.
    if (otherSpeech > 0) {
      if (channels != 2) throw SynthError("--other-speech wants --channels 2");
      wav = wavFileOfChannels(
          {wave, speechLike(wave.size(), channel.sampleRate, otherSpeech, channel.seed)}, rate,
          bits);
    } else {
      wav = wavFile(wave, rate, bits, channels, channelGains);
    }
    wavOut.write(wav);
    if (fiadOutFile) {
      // Only an empty name is replaced, so --fiad-name wins. The folder part is dropped first:
      // "out/GAME" passes just "GAME" to nameField.
      if (fiadName.empty())
        fiadName = ddv::fiad::nameField(std::filesystem::path(fiadOut).filename().string());
      fiadOutFile->write(fiadFile(tape, fiadName));
    }
    // Reached only when both files have been written in full; every failure above leaves through a
    // handler first.
    outputs.commit();
  } catch (const SynthError& e) {
    ddv::printMessage("deduvidiro-synth", "", e.what());
    return ddv::kExitError;
  } catch (const ddv::OutputRefused& e) {
    ddv::printMessage("deduvidiro-synth", e.path(), e.reason());
    return ddv::kExitUsage;
  } catch (const ddv::OutputError& e) {
    ddv::printMessage("deduvidiro-synth", e.path(), e.reason());
    return ddv::kExitError;
  } catch (const std::exception& e) {
    ddv::printMessage("deduvidiro-synth", "", e.what());
    return ddv::kExitError;
  }
  return 0;
}
