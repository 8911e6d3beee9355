#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/recording_format.h"
#include "formats/tape_format.h"
#include "run/record_events.h"

// The conversion state: every field of one run, under the program's own names.
// Numbers are 32-bit floats (counters, flags and indices too), because the decoder's
// results depend on float arithmetic. Three fields hold byte numbers of the recording
// and are 64-bit integers instead, so that recordings beyond 2^24 bytes are walked
// exactly: `I`, `B` and `C` (and our own `DATASIZE`, the exact data size).
namespace ddv {

template <std::size_t LastIndex>
using Bytes = std::array<std::uint8_t, LastIndex + 1>;

// Largest tape file: the mark and the two count bytes, then 255 records of two
// 66-byte copies each.
inline constexpr std::size_t kFiadLastSlot =
    3 + tape::kCopiesPerRecord * tape::kCopyBytes * tape::kMaxRecords;

// A short text kept in place, for BITX, which grows by a character at every decided bit and
// holds eight at most: appending is a store, where a string's append is a library call
// (inlined or not as the compiler's budget for the caller allows). Longer texts (a caller
// setting one by hand) are cut to its capacity. The characters past its end stay zero, so
// that two equal texts are equal byte for byte.
class ShortText {
 public:
  static constexpr std::size_t kCapacity = 15;

  ShortText() = default;
  ShortText(std::string_view text) { *this = text; }  // implicit, as a string's is
  ShortText& operator=(std::string_view text) {
    clear();
    size_ = static_cast<std::uint8_t>(std::min(text.size(), kCapacity));
    text.copy(chars_.data(), size_);
    return *this;
  }
  ShortText& operator+=(char c) {
    if (size_ < kCapacity) chars_[size_++] = c;
    return *this;
  }
  void clear() {
    chars_.fill(0);
    size_ = 0;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  operator std::string_view() const { return {chars_.data(), size_}; }
  bool operator==(std::string_view text) const { return std::string_view(*this) == text; }

 private:
  std::array<char, kCapacity> chars_{};
  std::uint8_t size_ = 0;
};

// The status phrase (STAT): hunting for a data mark, and reading a record copy.
inline constexpr std::string_view kLocatingPhrase = "Locating Data mark   ";
inline constexpr std::string_view kReadingPhrase = "Reading Record      ";
// Which phrase STAT holds: the one way the scan and its host know it, without comparing
// the text. None is STAT's start value, the empty text.
enum class Phrase : unsigned char { None, Locating, Reading };
constexpr std::string_view phraseText(Phrase phrase) {
  return phrase == Phrase::Locating  ? kLocatingPhrase
         : phrase == Phrase::Reading ? kReadingPhrase
                                     : std::string_view();
}

struct State {
  // --- driver and display ---
  float BASVER = 0;     // base of byte numbers: byte number n is at offset n - BASVER
  float THRES = 0;      // samples a window may run past BITLEN before it is matched
  std::string MASKSET;  // template set tag placed between base name and ".wav"
  float GFX = 0;        // waveform view: 1 on, 0 off
  std::string FILE;     // name of the file being opened (template, recording, output)
  std::string A;        // scratch text: answers and hexadecimal digits
  std::int64_t I = 0;   // byte number being processed; loop counter elsewhere
  float RECS = 0;       // data size of the last WAV header, later the record count
  float CURRREC = 0;    // record being read, from 1; 0 until the count is known
  std::int64_t B = 0;   // progress step width in byte numbers
  std::int64_t C = 0;   // byte number of the next progress step
  float D = 0;          // progress counter: right end of the bar, shown as percentage
  float MAG = 0;        // horizontal scale of the waveform plot
  float X = 0;          // sample column of the last plotted sample
  float Y = 0;          // base row of the plot: value s is drawn at row Y - s

  // --- WAV input ---
  Bytes<255> WAV{};                      // header buffer (input header, then the output header)
  std::string VARSTRINGS;                // one-byte transfer buffer of the byte reader
  std::string HEXSIZE;                   // data size as eight hexadecimal digits
  std::string HX2, HX1, HX0;             // two hexadecimal digits of header bytes 42, 41, 40
  Bytes<64> B0P{}, B0N{}, B1P{}, B1N{};  // bit templates: bit 0/1, positive/negative phase
  float SMP = 0;               // current sample byte; fill position while loading templates
  std::uint64_t DATASIZE = 0;  // exact data size of the recording, for the scan's bound

  // --- demodulator ---
  float PA = 0;                          // previous sample byte
  float AABS = 0;                        // swing of the current sample from the centre line
  float PAABS = 0;                       // growth of the swing since the previous sample
  float F1 = 0;                          // signal-found latch
  float ICOUNTER = 0;                    // next free position of the sample window
  Bytes<64> BITZ{};                      // the sample window
  float CNTDWN = 0;                      // window-end countdown
  float MAXDIFF = 0;                     // steepest swing growth of the current peak search
  float MAXBIT = 0;                      // peak swing of the current window
  float BITLEN = 0;                      // expected bit-cell length in samples
  float BITTAL = 0;                      // sum of 0-bit window lengths for the calibration
  float NXTBIT = 0;                      // divisor of the calibration
  float F2 = 0;                          // 1 once BITLEN has been calibrated
  float F3 = 0;                          // 0 hunting for a data mark, 1 reading whole bytes
  float POL = 0;                         // phase of the last matched window: 1, -1, 0 undetermined
  float LASTBIT = 0;                     // phase reference sample from the last matched window
  float CHKBTH = 0;                      // windows matched in a row with undetermined phase
  float P0 = 0, P1 = 0, N0 = 0, N1 = 0;  // scores against B0P, B1P, B0N, B1N
  float K = 0;                           // scratch: template position, compared end + 1, check byte
  float MAXTALLY = 0;                    // windows counted for the volume measurement
  float MAXAABS = 0;                     // sum of window peaks, then the volume factor
  std::string STAT;                      // status phrase
  ShortText BITX;                        // bits received since the last byte, first bit leftmost

  // --- tape record decoder ---
  float FIADBYT = 0;            // slot of FIAD that receives the next assembled byte
  Bytes<kFiadLastSlot> FIAD{};  // log of every byte assembled since the first data mark
  std::string R;                // scratch: low hexadecimal digit of a byte
  float CURRBYT = 0;            // the byte being framed
  float RECPLAC = 0;            // place of the next byte within the current record copy
  float CHECKSUM = 0;           // running sum of the current copy's data bytes
  float RECOK = 0;              // which copy is being read: 0, 1 or -1
  std::string STAT2;            // verdict on the last record
  Bytes<17000> FILEDAT{};       // file data taken from the tape, 64 bytes per record

  // --- our own ---
  RecordEvents events;  // what the framer decided: positions, the record verdicts
  // Every tape file of the recording is read, one after another (rescue's readings,
  // capture): a data mark after a leader begins a tape file, copies with no count before
  // them a fragment, and the scan goes on after the last record. The converter reads one.
  bool wholeSide = false;
  std::int64_t zerosInRow = 0;       // 0 bits in a row while hunting for a data mark
  std::int64_t zerosBeforeMark = 0;  // those before the 1 bit that began the last mark hunted
  int quietWindows = 0;              // windows in a row without a swing: a gap between files
  // After the save the converter looks on for another tape file: the scan then stops at
  // its record count instead of saving.
  bool lookingOn = false;
  std::int64_t savedAt = 0;  // the byte number at which the scan saved
  // AABS, PAABS and VARSTRINGS wait to be worked from PA and SMP (settleSampleFields):
  // nothing reads them while a window is matched.
  bool sampleFieldsWait = false;
  std::string recording;         // the recording's name, kept when FILE moves on to the output's
  RecordingFormat format;        // what the recording's header says its samples are
  Phrase phrase = Phrase::None;  // which phrase STAT holds (setPhrase)
  // Lines for standard error after the run, besides the end's own (a template found nowhere).
  std::vector<std::string> notices;
};

// Every field of the state, once, in the order of the struct: the program's own names,
// which the exactness guard compares field by field, then ours. The guard checks that the
// list holds every field.
// clang-format off
#define DDV_STATE_FIELDS(FIELD)                                                                   \
  FIELD(BASVER) FIELD(THRES) FIELD(MASKSET) FIELD(GFX) FIELD(FILE) FIELD(A) FIELD(I) FIELD(RECS)  \
  FIELD(CURRREC) FIELD(B) FIELD(C) FIELD(D) FIELD(MAG) FIELD(X) FIELD(Y)                          \
  FIELD(WAV) FIELD(VARSTRINGS) FIELD(HEXSIZE) FIELD(HX2) FIELD(HX1) FIELD(HX0)                    \
  FIELD(B0P) FIELD(B0N) FIELD(B1P) FIELD(B1N) FIELD(SMP) FIELD(DATASIZE)                          \
  FIELD(PA) FIELD(AABS) FIELD(PAABS) FIELD(F1) FIELD(ICOUNTER) FIELD(BITZ) FIELD(CNTDWN)          \
  FIELD(MAXDIFF) FIELD(MAXBIT) FIELD(BITLEN) FIELD(BITTAL) FIELD(NXTBIT) FIELD(F2) FIELD(F3)      \
  FIELD(POL) FIELD(LASTBIT) FIELD(CHKBTH) FIELD(P0) FIELD(P1) FIELD(N0) FIELD(N1) FIELD(K)        \
  FIELD(MAXTALLY) FIELD(MAXAABS) FIELD(STAT) FIELD(BITX)                                          \
  FIELD(FIADBYT) FIELD(FIAD) FIELD(R) FIELD(CURRBYT) FIELD(RECPLAC) FIELD(CHECKSUM) FIELD(RECOK)  \
  FIELD(STAT2) FIELD(FILEDAT)
#define DDV_STATE_OWN_FIELDS(FIELD)                                                               \
  FIELD(events) FIELD(sampleFieldsWait) FIELD(recording) FIELD(format) FIELD(phrase)              \
  FIELD(notices) FIELD(wholeSide) FIELD(zerosInRow) FIELD(zerosBeforeMark) FIELD(quietWindows)    \
  FIELD(lookingOn) FIELD(savedAt)
// clang-format on

// STAT and the phrase it holds, set together.
inline void setPhrase(State& s, Phrase phrase) {
  s.phrase = phrase;
  s.STAT = phraseText(phrase);
}

// The fields SMPSTEP derives from the sample and the one before it (SMP and PA). The block
// walk leaves them to wait while a window is matched, where nothing reads them, and they
// are worked here where the state can be observed: a question, a watched bit, the end.
inline void settleSampleFields(State& s) {
  if (!s.sampleFieldsWait) return;
  s.sampleFieldsWait = false;
  s.AABS = std::fabs(s.SMP - 128);
  s.PAABS = s.AABS - std::fabs(s.PA - 128);
  const auto byte = static_cast<char>(static_cast<std::uint8_t>(s.SMP));
  if (s.VARSTRINGS.size() == 1) {
    s.VARSTRINGS[0] = byte;
  } else {
    s.VARSTRINGS.assign(1, byte);
  }
}

}  // namespace ddv
