#pragma once
// The bit templates that every run of the converter loads, made from our own synthesizer,
// and the loopback that measures them: a synthesized recording converted by the real
// program, headless, and compared with the tape file that went in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/synth.h"
#include "wav/templates.h"

namespace ddv::templates {

constexpr int kTemplateSamples = 32;
using Template = std::array<std::uint8_t, kTemplateSamples>;

// The four templates in the order the program loads them.
struct TemplateSet {
  Template bit0pos{}, bit0neg{}, bit1pos{}, bit1neg{};
  bool operator==(const TemplateSet&) const = default;
};

// The file of template k (0..3, in the order the program loads them), as the program names
// it (wav/templates.h).
inline std::string fileName(int k) {
  return templateFileName(kTemplateBaseNames[static_cast<std::size_t>(k)]);
}

// The template of file k.
const Template& member(const TemplateSet& set, int k);
Template& member(TemplateSet& set, int k);

// A template as its file: canonical 44-byte header, 8-bit mono, 44100 Hz, 32 samples.
std::vector<std::uint8_t> templateWav(const Template& t);
void writeTemplateSet(const TemplateSet& set, const std::filesystem::path& folder);
// The same into every folder, all files or none (the user's folders, checked first: a
// template never replaces a file that is no recording unless `force`, and no folder is
// written twice).
void writeTemplateSets(const TemplateSet& set, const std::vector<std::string>& folders, bool force);

// The level the templates are made at: the volume report takes a mean window peak swing
// of 90 as factor 1 and rescales the templates by the factor.
constexpr double kTemplateSwing = 90;

// Candidate A: bit cells cut at their boundaries from a clean band-limited rendering at
// exactly 32 samples per cell (the default channel otherwise), averaged over many cells of
// random data; "pos" means the cell's first half lies above the centre line. With an
// offset, every cut starts that many samples after the cell's boundary instead.
TemplateSet cutAtBoundaries(int offset = 0);

// What the real front end does with a recording of known bits: every window it completes
// and decides, with the phase the real phase choice gave it and the bit the tape holds.
struct Window {
  std::vector<std::uint8_t> samples;     // the window's stored samples, from position 1
  int phase = 0;                         // POL: 1, -1 or 0 (undetermined)
  int bit = 0;                           // the bit of the tape cell the window covers
  std::vector<std::uint8_t> compared;    // positions 1..N as the scorer compares them
  float factor = 1;                      // the volume factor of the window's recording
  int decided = 0;                       // the bit the scorer decided
  float p0 = 0, p1 = 0, n0 = 0, n1 = 0;  // its scores (those of the other phase stay 0)
};
std::vector<Window> frontEndWindows(const std::vector<std::uint8_t>& samples,
                                    const synth::Channel& channel,
                                    const std::vector<std::uint8_t>& bits,
                                    const TemplateSet& bootstrap);

// Candidate B: the averages of the windows that the real front end produces on a training
// recording (random records on `channel`), classed by the phase the real phase choice
// gives them and by the tape's bit; the windows come from a run with `bootstrap`. Every
// class is scaled by 90 over the mean window peak, the level of factor 1.
TemplateSet frontEndAverages(const TemplateSet& bootstrap, const synth::Channel& channel = {},
                             int rounds = 1);
// The same over several training recordings, one per channel, pooled.
TemplateSet frontEndAverages(const TemplateSet& bootstrap,
                             const std::vector<synth::Channel>& channels, int rounds = 1);

// Templates trained on the windows the real front end produces on recordings over many
// channels: starting from `initial`, a learning-vector-quantisation rule moves the right
// template of a window towards it and the wrong one away whenever the window is decided
// wrongly or with a thin margin. Pos and neg are mirror images about the centre line.
TemplateSet trainedTemplates(const TemplateSet& initial,
                             const std::vector<synth::Channel>& channels, int epochs = 20);

// The set that is shipped in data/ and examples/ (see docs/templates.md for how it was
// chosen): this function is the documented command's whole recipe.
TemplateSet shippedTemplates();

// --- loopback ---

// How one conversion of a synthesized recording went.
struct Conversion {
  int status = 0;                  // exit status the converter would give (0 = done)
  std::string message;             // its message for standard error, if any
  bool saved = false;              // the converter would have saved a FIAD file
  int recordsExpected = 0;         // records of the tape file that went in
  int recordsRecovered = 0;        // records that came out byte for byte
  int countQuestions = 0;          // times the count copies differed (the true count taken)
  int twoBadQuestions = 0;         // records bad in both copies (the second copy kept)
  std::vector<std::uint8_t> fiad;  // the FIAD file it would have written, if any
};

// Reads the WAV file `wav` with the program's engine as the converter reads it (one tape
// file, reading/reading.h), using the templates in `templateFolder` (only those); `truth` is
// the tape file the recording carries. Runs in a temporary folder of its own, so
// conversions may run in parallel threads.
Conversion convert(const std::vector<std::uint8_t>& wav,
                   const std::filesystem::path& templateFolder, const synth::TapeData& truth);

// The FIAD file that a tape file should convert to, saved under `name`.
std::vector<std::uint8_t> expectedFiad(const synth::TapeData& tape, const std::string& name);

// Random records, the same for the same seed.
synth::TapeData randomTape(int records, std::uint64_t seed);

}  // namespace ddv::templates
