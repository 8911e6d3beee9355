#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prep/analysis.h"
#include "prep/envelope.h"
#include "prep/recording.h"
#include "prep/settings.h"
#include "prep/streaming_preparer.h"

namespace ddv::prep {

// What the preparation of one take found and did: printed for people on standard error
// and written as JSON with --report (docs/prep.md has the schema).
struct Report {
  struct Candidate {
    std::string key;   // "1", "2", "mix", "difference"
    std::string name;  // "channel 1", ...
    double rhythmSeconds = 0;
    double tapeSeconds = 0;  // of it, inside stretches of tape: the score
  };
  std::string input;  // the file's name
  std::string format;
  double rate = 0;
  std::size_t channels = 0;
  std::size_t frames = 0;
  std::vector<Candidate> candidates;
  std::string taken;   // the candidate's key
  std::string reason;  // "the strongest cell rhythm", "as asked"
  double peakLevel = 0, lowestLevel = 0, highestLevel = 0;  // full scale
  std::size_t clippedInput = 0;
  double dcOffset = 0;
  double noiseFloor = 0;
  Hum hum;
  int polarity = 0;    // +1: the tape begins with a rise; -1: with a fall; 0: no tape found
  double bitRate = 0;  // cells per second, over the whole take
  double speedStart = 0,
         speedEnd = 0;  // of the nominal speed, at the first and last stretch (1 = exact)
  // The stretches of tape the first pass found by their structure (ghosts among them),
  // and the hiss around them.
  std::vector<TapeStretch> tape;
  double nominalCell = 0;  // samples at 44,100 Hz, for their speed
  std::size_t stretches = 0;
  double shortestStretch = 0, totalStretch = 0;  // seconds
  std::size_t rejectedBursts = 0, rejectedBeforeTape = 0;
  std::size_t gateClosures = 0;
  std::string mode;         // "rebuild", "rebuild, crossing timing", "filtered"
  bool midpoint = false;    // the local midpoint followed (hum or rumble found)
  double lowFrequency = 0;  // rumble: RMS between 4 and 80 Hz, full scale
  double spreadHalfway = 0, spreadCrossing = 0;  // samples
  bool modeMeasured = false;  // chosen by the spreads at the start, not asked for
  double probedHalfway = 0, probedCrossing = 0;  // those spreads
  double lowPassHz = 0;
  double outputSwing = 0;
  std::size_t edges = 0;
  std::size_t outputSamples = 0;
  std::size_t clippedOutput = 0;
  // Output samples per input second over 44,100: how the speed correction stretched the
  // take as a whole (it follows the speed, so the stretch varies a little along it).
  double timeScale = 1;
  // Where each output sample lies in the input, exactly (not in the JSON).
  TimeMap timeMap;
  // The input's time in seconds of an output sample.
  double inputSeconds(double outputSample) const {
    return timeMap.inputAt(outputSample) / kOutputRate;
  }
  std::size_t nonFiniteSamples = 0;  // read as 0: NaN, infinite or huge
  std::optional<Damage> damage;      // where the take could not be read on, if it could not
  // The stretches let through as tape, in seconds of the input (not in the JSON).
  std::vector<std::pair<double, double>> tapeSeconds;
  // The input's level along it, peak by peak (not in the JSON).
  Envelope envelope;
  std::vector<std::string> warnings;
};

Report makeReport(const std::string& input, const std::string& format, const Settings& settings,
                  const Measurement& measured, const Plan& plan, const PrepFindings& found);

// The report for people: one line per subject, as on standard error.
std::string reportText(const Report& report);
// The same as a JSON object.
std::string reportJson(const Report& report);

std::string modeName(Mode mode);

}  // namespace ddv::prep
