#pragma once
// The tape synthesizer: puts a tape file onto a recording, the reverse of the converter.
//
// Three stages, each usable on its own:
//
//   1. The tape file.  TapeData holds the 64-byte records; tapeFromBytes() takes any file
//      as the data (the last record padded with zeros), tapeFromFiad() takes a FIAD file
//      (record count from its header, data from its sectors).
//   2. The tape layout. layOut() turns the records into the byte stream the tape carries:
//      leader of zero bytes, data mark 0xFF, the record count twice, then every record
//      twice, each copy after a gap of zero bytes as data mark, 64 data bytes and check
//      byte (sum of the data modulo 256). Layout also builds the error cases: a corrupted
//      byte in a chosen copy, two different count copies, a tape cut short.
//   3. The channel.   renderWaveform() turns the byte stream (bits most significant first,
//      biphase: every cell starts with a level change, a 1 bit has a second change in the
//      middle of its cell) into the signal a tape recorder gives back, at any sample rate,
//      as floats; quantise8() and wavFile() make a WAV of it. Channel describes the
//      recorder and the sound card: level, DC, polarity, filters, noise, speed, wow and
//      flutter, dropouts, silence. Everything is deterministic for a given seed.
//
// synthesizeTape() runs all three and returns the bytes of a canonical WAV file (44-byte
// header, 8-bit unsigned mono), the input the converter expects.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/tape_format.h"

namespace ddv::synth {

// The tape file's numbers are the converter's own.
using tape::kCheckBytePlace;
using tape::kDataMark;
using tape::kMaxRecords;
using tape::kRecordBytes;

// Any failure of the synthesizer (a malformed FIAD file, an option out of range).
struct SynthError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Record = std::array<std::uint8_t, kRecordBytes>;

// The records of one tape file.
struct TapeData {
  std::vector<Record> records;
};

// Any bytes as the data of a tape file: 64 bytes per record, the last one padded with
// zeros; an empty input gives a tape file of no records. More than 255 records: error.
TapeData tapeFromBytes(std::span<const std::uint8_t> bytes);

// A FIAD file: a 128-byte header (byte 15 = sector count S, byte 16 = bytes used in the
// last sector: 0 (full), 64, 128 or 192) and S sectors of 256 bytes. The record count is
// 4 S - (256 - byte16) / 64 when byte 16 is not 0, else 4 S. A header that does not fit
// that rule, or a file shorter than its sectors, is an error.
TapeData tapeFromFiad(std::span<const std::uint8_t> bytes);

// The FIAD file of a tape file, as the converter writes it when the user names it `name`:
// the name (its first 10 characters, padded with blanks), byte 12 = 1, byte 15 = sectors,
// byte 16 = bytes in the last sector, then the records and zeros to the sector's end.
std::vector<std::uint8_t> fiadFile(const TapeData& tape, const std::string& name);

// The check byte of a record: the sum of its 64 bytes modulo 256.
std::uint8_t checkByte(const Record& record);

// One deliberately wrong byte: in copy `copy` (1 or 2) of record `record` (from 1), the
// byte at `position` (0 = the copy's data mark, 1..64 = data byte, 65 = check byte) is
// replaced by `value`, or by its complement (all bits flipped) when no value is given.
// The check byte is computed from the true data, so a corrupted data byte fails the check.
struct Corruption {
  int record = 1;
  int copy = 1;
  int position = 1;
  std::optional<std::uint8_t> value;
};

// Where the tape ends early: after copy `copy` (1 or 2) of record `record` (0 = right
// after the two record-count bytes, before any record).
struct Cut {
  int record = 0;
  int copy = 2;
};

struct Layout {
  int leaderBytes = 768;  // zero bytes before the first data mark
  int gapBytes = 8;       // zero bytes before every record copy
  int trailerBytes = 0;   // zero bytes after the last copy
  // The two copies of the record count; unset = the true count.
  std::optional<std::uint8_t> count1, count2;
  std::vector<Corruption> corruptions;
  std::optional<Cut> cut;
};

// Where one record copy lies in the tape's byte stream.
struct CopyPlace {
  int record = 0;       // from 1
  int copy = 0;         // 1 or 2
  std::size_t gap = 0;  // index of its first gap byte
  std::size_t mark =
      0;  // index of its data mark; data at mark + 1 .. mark + 64, check at mark + 65
};

// The byte stream of a tape, in order; bits go onto the tape most significant first.
struct TapeImage {
  std::vector<std::uint8_t> bytes;
  std::size_t firstMark = 0;  // index of the first data mark; counts at firstMark + 1, + 2
  std::vector<CopyPlace> copies;
};

TapeImage layOut(const TapeData& tape, const Layout& layout = {});

// The bits of a byte stream, most significant bit of every byte first.
std::vector<std::uint8_t> bitsOf(std::span<const std::uint8_t> bytes);

// The biphase levels of a bit stream, two half-cells per bit, each +1 or -1: every cell
// starts with a level change (the first one from the silence before the tape to +1), and
// a 1 bit changes level again at the middle of its cell.
std::vector<std::int8_t> halfCellLevels(std::span<const std::uint8_t> bits);

enum class Noise { None, White, Hiss };

// A short loss of level on the tape: from `at` seconds after the start of the recording
// (silence included), for `length` seconds, the tape's level falls to `level` (0.3 = to
// 30 %), with raised-cosine slopes of a quarter of the length (at most 1 ms) at either end.
struct Dropout {
  double at = 0;
  double length = 0.005;
  double level = 0.3;
};

// The tape recorder and the sound card.
//
// Signal path: the tape holds the biphase levels +-1, one cell per 1/bitRate seconds of
// tape; playback at speed (1 + speedError)(1 + wow sin(2 pi wowHz t) + flutter sin(2 pi
// flutterHz t)) times nominal maps tape to time; dropouts scale the level; a first-order
// high-pass (highPassHz) and a second-order low-pass (lowPassHz, lowPassQ) shape it, as the
// playback electronics do (computed at `oversample` times the sample rate, each sub-sample
// the exact mean of the tape level over its interval, so edges fall at their true times);
// the sound card averages each sample interval, multiplies by `swing` (polarity inverted
// when `inverted`), adds `dcOffset` and noise. quantise8() then adds 128, rounds and clips
// at 0 and 255. A filter with frequency 0 is left out.
//
// Noise: snrDb is 20 log10(swing / noise RMS) (a square wave of amplitude swing has that
// RMS). White: Gaussian, independent per sample. Hiss: Gaussian passed through a first-
// order high-pass at 1 kHz and the channel's low-pass, the colour of tape hiss on playback.
// Noise fills the whole recording, the silences before and after the tape included.
//
// Print-through: a layer of tape wound next to this one prints its signal onto it, so the
// playback carries a ghost of the tape signal printThroughDb down (a negative number),
// printThroughSeconds later (negative: earlier, a pre-echo), before DC and noise are added.
struct Channel {
  double sampleRate = 44100;
  double bitRate = tape::kCellsPerSecond;  // cells per second at nominal speed
  double swing = 90;                       // amplitude of the tape level in 8-bit sample steps
  double dcOffset = 0;                     // in 8-bit sample steps
  bool inverted = false;
  double highPassHz = 20;
  double lowPassHz = 4500;
  double lowPassQ = 0.70710678118654752;  // Butterworth
  Noise noise = Noise::None;
  double snrDb = 60;
  double speedError = 0;  // fraction: +0.05 plays 5 % fast
  double wow = 0;         // fraction of speed
  double wowHz = 0.5;
  double flutter = 0;  // fraction of speed
  double flutterHz = 12;
  std::vector<Dropout> dropouts;
  double silenceBefore = 0.1;  // seconds
  double silenceAfter = 0.1;
  std::uint64_t seed = 1;
  int oversample = 8;

  // What worn decks, cheap interfaces and long cables add (all off by default):
  double speedDrift = 0;  // change of speed per second of tape: -0.01 loses 1 % a second
  double gainSwingDb =
      0;  // a slow swing of the tape level by +- this many dB (automatic gain, worn tape)
  double gainSwingSeconds = 4;  // the swing's period
  double bandLowHz = 0;         // a second-order high-pass: the low edge of a telephone band
  int allPassStages = 0;        // first-order all-pass sections at allPassHz: phase distortion
  double allPassHz = 1000;      //   (a misaligned head, a cheap band filter)
  double humSteps = 0;          // mains hum: the fundamental's amplitude in sample steps
  double humHz = 50;
  int humHarmonics = 1;           // lines: the fundamental and its multiples up to this one,
  double humHarmonicLevel = 0.6;  //   each this fraction of the one below
  double rumbleSteps = 0;         // low rumble (noise below about 25 Hz), RMS in sample steps
  double thumpSteps = 0;  // the play key's thump at the start of the silence before the tape
  int clicks = 0;         // clicks of clickSteps spread over the silence before the tape
  double clickSteps = 0;
  std::optional<double> printThroughDb;  // unset: no ghost
  double printThroughSeconds = 1.5;
};

// A channel with no filters: the ideal square wave (edges then fall between samples).
Channel sharpChannel();

// The time (seconds from the start of the recording) at which the playback has reached
// `cells` cells of tape: cell k begins at cellTime(channel, k).
double cellTime(const Channel& channel, double cells);

// Length of the recording (seconds) for a tape of `cells` cells.
double recordingSeconds(const Channel& channel, std::size_t cells);

// `count` dropouts of the given length and level, spread evenly over the tape part of a
// recording of `cells` cells (the k-th centred at k/(count+1) of it).
std::vector<Dropout> spreadDropouts(const Channel& channel, std::size_t cells, int count,
                                    double length, double level);

// The recorded waveform at channel.sampleRate, before quantisation: values in 8-bit sample
// steps about the centre line (add 128 for an 8-bit sample; multiply by 256 for a 16-bit
// one). Sample n is the mean over [n, n + 1) / sampleRate.
std::vector<float> renderWaveform(std::span<const std::int8_t> halfLevels, const Channel& channel);

// Speech-like sound for another channel: syllables of a voiced buzz (a pitch of 100 to
// 220 Hz through two formant resonances that move) and some hiss, four a second, with
// pauses; peak level about `level` sample steps. Deterministic for a seed.
std::vector<float> speechLike(std::size_t samples, double sampleRate, double level,
                              std::uint64_t seed);

// 128 + value, rounded to the nearest whole number (halves away from zero), clipped to 0..255.
std::vector<std::uint8_t> quantise8(std::span<const float> wave);

// A canonical WAV file: the 44-byte header and the samples. 8-bit samples are unsigned,
// 16-bit ones signed little-endian (value x 256, rounded and clipped); every channel gets
// the same waveform, times its gain from `channelGains` when given (0: a silent channel,
// -1: one in opposite phase). A pad byte follows odd-sized data, as RIFF wants.
std::vector<std::uint8_t> wavFile(std::span<const float> wave, std::uint32_t sampleRate,
                                  int bitsPerSample = 8, int channels = 1,
                                  std::span<const double> channelGains = {});
std::vector<std::uint8_t> wavFile8(std::span<const std::uint8_t> samples, std::uint32_t sampleRate);
// The same with a waveform of its own in each channel (all of one length).
std::vector<std::uint8_t> wavFileOfChannels(const std::vector<std::vector<float>>& channels,
                                            std::uint32_t sampleRate, int bitsPerSample);

// The whole path: the recording of a tape file, as the bytes of an 8-bit mono WAV file at
// channel.sampleRate.
std::vector<std::uint8_t> synthesizeTape(const TapeData& tape, const Layout& layout = {},
                                         const Channel& channel = {});

// The recording's 8-bit samples without the WAV header.
std::vector<std::uint8_t> synthesizeSamples(const TapeData& tape, const Layout& layout = {},
                                            const Channel& channel = {});

// The longest input that holds a tape file: 255 records of data, or the FIAD file of them.
constexpr std::size_t kLargestTapeData = kMaxRecords * kRecordBytes;
constexpr std::size_t kLargestFiadFile = 128 + 256 * ((kMaxRecords + 3) / 4);

// Reads a whole file ("-": standard input), at most `limit` bytes of it. Throws SynthError.
std::vector<std::uint8_t> readFile(const std::string& path,
                                   std::size_t limit = std::numeric_limits<std::size_t>::max());

// The synthesizer's input, a FIAD file or plain data: one longer than the largest tape
// file is refused as soon as its first byte too many is read (so /dev/zero is refused
// at once). Throws SynthError.
std::vector<std::uint8_t> readTapeInput(const std::string& path, bool fiad);

// --- A whole side ---
//
// A side is what a cassette holds: tape files one after another, each with its own leader,
// gaps of digital silence or of tape hiss between them, hiss before the first and after
// the last. It is rendered a file at a time (each file with the gap before it as its
// channel's silence before), so a 45-minute side never sits in memory whole; the recording
// may start or end inside a file, as a take that started late or stopped early does.

enum class GapKind { Silence, Hiss };

struct SideFile {
  std::string input;  // where it came from, for the map
  TapeData tape;
  Layout layout;
};

// A place inside a file of the side: the gap before copy `copy` of record `record` of
// file `file` (all from 1).
struct SidePlace {
  int file = 1;
  int record = 1;
  int copy = 1;
};

struct Side {
  std::vector<SideFile> files;
  // Seconds of no signal between one file's last copy and the next one's leader; the last
  // value goes on for the rest; empty: 3 s.
  std::vector<double> gaps;
  // Silence: digital silence (the recorder paused), no noise at all. Hiss: the channel's
  // noise on a tape without signal.
  GapKind gapKind = GapKind::Silence;
  std::optional<SidePlace> startAt;   // the recording starts in the gap before this copy
  std::optional<SidePlace> endAfter;  // the recording ends right after this copy (a byte
                                      // of the gap after it)
};

// Where a copy lies in the recording, in its samples and seconds (negative, or past the
// end, for a copy outside it).
struct CopyOnSide {
  int record = 0;
  int copy = 0;
  double startSample = 0;  // the first sample of its data mark
  double endSample = 0;    // the end of its check byte
};

struct FileOnSide {
  int number = 0;  // from 1
  std::string input;
  int records = 0;
  double leaderSample = 0;  // where its leader starts
  double countSample = 0;   // where the data mark before its record count starts
  double endSample = 0;     // where its last copy ends
  std::vector<CopyOnSide> copies;
  // How much of it the recording holds: "whole", "starts before the recording" (its count
  // is cut off), "ends after the recording", or "outside".
  std::string held;
};

struct SideMap {
  double sampleRate = 0;
  std::uint64_t samples = 0;
  std::vector<FileOnSide> files;
};

// Where everything lies, without rendering.
SideMap mapSide(const Side& side, const Channel& channel);

// Renders the side in order, a piece at a time, into `out` (waveform values as
// renderWaveform gives them), and returns its map. The recording's length is
// mapSide(...).samples.
SideMap recordSide(const Side& side, const Channel& channel,
                   const std::function<void(std::span<const float>)>& out);

// The 44-byte header of a canonical WAV file of `dataSize` bytes of samples.
std::vector<std::uint8_t> wavHeader(std::uint64_t dataSize, std::uint32_t sampleRate,
                                    int bitsPerSample, int channels);
// The sample bytes of a piece of waveform, as wavFile() lays them out (without the header
// and the pad byte).
std::vector<std::uint8_t> wavSamples(std::span<const float> wave, int bitsPerSample, int channels,
                                     std::span<const double> channelGains = {});

}  // namespace ddv::synth
