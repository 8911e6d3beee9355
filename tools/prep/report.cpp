/*
 * Gathers what the measurement, the plan and the finished preparation found into one Report, and
 * writes that as text or as JSON. makeReport copies and converts the figures, then lets
 * addWarnings judge them; reportText and reportJson only read the result, so both tell the same
 * story. Levels are kept as plain ratios to full scale and speeds as ratios to the nominal one,
 * and become decibels or percent only when written. Cells and stretch spans are counted in output
 * samples until makeReport turns them into speeds and seconds.
 */
#include "prep/report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/json_text.h"

namespace ddv::prep {
namespace {

// For amplitudes, hence 20 and not 10: 0.5 gives -6.0 dB. Zero, negative and NaN ratios give -120,
// standing for nothing there; it is no floor, as a ratio of 1e-7 still gives -140.
double decibels(double ratio) { return ratio > 0 ? 20 * std::log10(ratio) : -120; }

// Holds 511 characters at most, and longer text is cut without notice. The values go straight to
// snprintf, so each must fit its field: %zu for a std::size_t, and c_str() for a std::string.
std::string format(const char* pattern, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

// Takes a ratio and gives the signed difference from nominal: 1.03 becomes "+3.0 %".
std::string percent(double speed) { return format("%+.1f %%", (speed - 1) * 100); }

// Warnings, each when a measurement says something is wrong with the recording.
constexpr std::size_t kManyBursts = 3;
// Hiss makes bursts before the tape on every take; they are worth a warning only when the
// noise there comes this close to the tape's level (12 dB), where a burst may be tape.
constexpr double kNearTape = 4.0;
constexpr double kLargeSpread = 2.0;  // samples
constexpr double kDrift = 0.03;       // of the speed
constexpr std::size_t kManyClosures = 10;

// How far under the tape's level (the first stretch that is no ghost) the noise before the
// first stretch lies, dB; none without both.
std::optional<double> noiseUnderTape(const Report& r) {
  // Written as a negated comparison so that a NaN is turned away along with zero. The noise is
  // that before the very first stretch, even if that one is a ghost; only the level skips ghosts.
  // A level of 0.3 over noise of 0.1 gives 9.5 dB.
  if (r.tape.empty() || !(r.tape.front().hissBefore > 0)) return std::nullopt;
  for (const TapeStretch& s : r.tape) {
    if (!s.ghost && s.level > 0) return decibels(s.level / r.tape.front().hissBefore);
  }
  return std::nullopt;
}

// Reads fields that makeReport has filled and appends to r.warnings in the order of the checks,
// which is the order both outputs show.
void addWarnings(Report& r) {
  if (r.stretches == 0) {
    r.warnings.push_back(
        "no tape signal found: nothing in the recording keeps the cell rhythm of a tape");
  }
  // A value in `under` implies that r.tape is not empty, which the front() below relies on. The
  // limit is decibels(4), about 12.04: noise 9.5 dB under the tape warns, noise 20 dB under it
  // does not, however many bursts there were.
  if (const std::optional<double> under = noiseUnderTape(r);
      r.rejectedBeforeTape >= kManyBursts && under && *under < decibels(kNearTape)) {
    r.warnings.push_back(format(
        "%zu bursts of noise before the tape (at %.2f s) were made silent, in noise only %.1f dB "
        "under the tape's signal: listen there, in case a file's start lies among them",
        r.rejectedBeforeTape, r.tape.front().start, *under));
  }
  // More than one sample in a thousand, in whole numbers: a take of 2,646,000 frames warns from
  // 2,647 clipped samples on.
  if (r.frames > 0 && r.clippedInput * 1000 > r.frames) {
    r.warnings.push_back(
        format("the recording is clipped (%zu samples at full scale): record at a lower level",
               r.clippedInput));
  }
  // Judges the timing the output was really made with. The text must stay equal to what modeName
  // gives for Mode::kCrossing; if one is reworded alone, the halfway spread is judged for every
  // mode.
  const double spread = r.mode == "rebuild, crossing timing" ? r.spreadCrossing : r.spreadHalfway;
  if (spread > kLargeSpread) {
    r.warnings.push_back(
        format("the edges' timing spreads by %.1f samples: the channel distorts the wave", spread));
  }
  // Files of a side may each run at a speed of its own: that is no drift.
  double slowest = 0, fastest = 0;
  // Also marks the first usable stretch, which seeds slowest; starting from 0, min would never
  // leave it. fastest can start at 0 because speeds are positive.
  std::size_t files = 0;
  for (const TapeStretch& s : r.tape) {
    // Ghosts are not files of their own, and a cell of 0 or less would spoil the division below.
    if (s.ghost || s.cell <= 0) continue;
    const double speed = r.nominalCell / s.cell;
    slowest = files == 0 ? speed : std::min(slowest, speed);
    fastest = std::max(fastest, speed);
    ++files;
  }
  // With two files counted, slowest is above 0 and can be divided by. Speeds of 0.98 and 1.02
  // differ by a factor of 1.041, over the 1.03 allowed. Only when this does not warn is the start
  // compared with the end, so one cause does not give two warnings.
  if (files > 1 && fastest / slowest - 1 > kDrift) {
    r.warnings.push_back("the stretches of tape run at speeds from " + percent(slowest) + " to " +
                         percent(fastest) + " (each followed)");
  } else if (r.speedStart > 0 && std::fabs(r.speedEnd / r.speedStart - 1) > kDrift) {
    r.warnings.push_back("the speed drifts along the tape, from " + percent(r.speedStart) + " to " +
                         percent(r.speedEnd) + " (followed)");
  }
  for (std::size_t k = 0; k < r.tape.size(); ++k) {
    const TapeStretch& s = r.tape[k];
    if (!s.ghost) continue;
    // The stretch after the ghost is preferred as the one it is measured against, if it is no
    // ghost itself; otherwise the one before it is taken. The bounds tests keep both indices
    // inside the tape, and a ghost that stands alone has neither, so its warning says 0.0 dB.
    const TapeStretch* next =
        k + 1 < r.tape.size() && !r.tape[k + 1].ghost ? &r.tape[k + 1] : nullptr;
    const TapeStretch* real = next ? next : k > 0 ? &r.tape[k - 1] : nullptr;
    // Levels of 0.5 for the tape and 0.005 for the ghost give a ratio of 100, written as 40.0 dB.
    r.warnings.push_back(format(
        "a ghost of the tape (print-through) from %.2f to %.2f s, %.1f dB under the tape %s it: "
        "made silent, not taken for a file",
        s.start, s.end, real ? decibels(real->level / s.level) : 0.0, next ? "after" : "before"));
  }
  if (r.gateClosures >= kManyClosures) {
    r.warnings.push_back(
        format("the signal fell away %zu times inside the tape (dropouts)", r.gateClosures));
  }
}

}  // namespace

// These words are more than display text: addWarnings compares r.mode with one of them, and
// reportJson writes them as the mode used. Any mode without a case of its own reads "rebuild".
std::string modeName(Mode mode) {
  switch (mode) {
    case Mode::kCrossing:
      return "rebuild, crossing timing";
    case Mode::kFiltered:
      return "filtered";
    default:
      return "rebuild";
  }
}

// Needs at least one candidate in `measured`, as front() is taken without a check. The input's
// figures come from the chosen candidate, those of the tape as processed from found.gate.
// nonFiniteSamples and damage are not set here, though reportJson writes them.
Report makeReport(const std::string& input, const std::string& fileFormat, const Settings& settings,
                  const Measurement& measured, const Plan& plan, const PrepFindings& found) {
  Report r;
  r.input = input;
  r.format = fileFormat;
  r.rate = measured.rate;
  r.channels = measured.channels;
  r.frames = measured.frames;
  // The first candidate stands in until one with the plan's key turns up, so `chosen` is never
  // null. The list keeps all candidates, not just the one taken.
  const CandidateMeasure* chosen = &measured.candidates.front();
  for (const CandidateMeasure& c : measured.candidates) {
    r.candidates.push_back(
        {c.source.key(), c.source.name(measured.channels), c.rhythmSeconds, c.tapeSeconds});
    if (c.source.key() == plan.source.key()) chosen = &c;
  }
  r.taken = plan.source.key();
  r.reason = settings.choice == ChannelChoice::kBest ? "the strongest cell rhythm" : "as asked";
  r.peakLevel = chosen->peakLevel;
  r.lowestLevel = found.lowestLevel;
  r.highestLevel = found.highestLevel;
  r.clippedInput = chosen->clipped;
  r.dcOffset = chosen->dcOffset;
  r.noiseFloor = chosen->noiseFloor;
  r.hum = chosen->hum;
  r.polarity = found.gate.firstSide;
  // The cell is a length in output samples, so the rate divided by it gives cells per second. 0
  // means that no cell was measured, and reportText then leaves out the speed line.
  r.bitRate = chosen->cell > 0 ? kOutputRate / chosen->cell : 0;
  // The cell length at exactly the expected bit rate. A speed is this over the measured cell, so
  // longer cells mean a slower tape: a cell 2 % too long gives 1 / 1.02 = 0.980, shown as -2.0 %.
  const double nominalCell = kOutputRate / settings.bitRate;
  if (found.gate.firstCell > 0) r.speedStart = nominalCell / found.gate.firstCell;
  if (found.gate.lastCell > 0) r.speedEnd = nominalCell / found.gate.lastCell;
  r.tape = chosen->stretches;
  r.nominalCell = nominalCell;
  r.stretches = found.gate.stretches;
  r.shortestStretch = found.gate.shortestStretch / kOutputRate;
  r.totalStretch = found.gate.totalStretch / kOutputRate;
  r.rejectedBursts = found.gate.rejectedBursts;
  r.rejectedBeforeTape = found.gate.rejectedBeforeTape;
  r.gateClosures = found.gate.gateClosures;
  r.mode = modeName(plan.mode);
  r.midpoint = plan.followMidpoint;
  // True only if the mode was left open in the settings; the probe's figures explain the choice
  // only then.
  r.modeMeasured = settings.mode == Mode::kAuto;
  r.probedHalfway = plan.probedHalfway;
  r.probedCrossing = plan.probedCrossing;
  r.lowFrequency = chosen->lowFrequency;
  r.spreadHalfway = found.gate.spreadHalfway();
  r.spreadCrossing = found.gate.spreadCrossing();
  r.lowPassHz = lowPassHzOf(settings, plan.mode);
  r.outputSwing = targetSwingOf(settings, plan.mode);
  r.edges = found.gate.edges;
  r.outputSamples = found.outputSamples;
  r.clippedOutput = found.clipped;
  // Compares the output's length with what the input's duration comes to at the output rate: 1
  // means equally long, and 60 s of input that became 61 s give 1.017. Without frames or a rate
  // there is nothing to divide by, and the field keeps its initial value.
  if (measured.frames > 0 && measured.rate > 0) {
    r.timeScale =
        double(found.outputSamples) / (double(measured.frames) / measured.rate * kOutputRate);
  }
  r.timeMap = found.gate.timeMap;
  // The spans come from the gate in output samples, unlike r.tape, which holds the stretches found
  // by the measurement.
  for (const auto& [first, last] : found.gate.stretchSpans)
    r.tapeSeconds.emplace_back(first / kOutputRate, last / kOutputRate);
  // Has to come last: the checks read the tape, the mode, the spreads, the speeds and the nominal
  // cell set above.
  addWarnings(r);
  return r;
}

std::string reportText(const Report& r) {
  std::string t;
  t += format("input:    %s, %.0f Hz, %zu channel%s, %.2f s (%zu samples per channel)\n",
              r.format.c_str(), r.rate, r.channels, r.channels == 1 ? "" : "s",
              r.rate > 0 ? r.frames / r.rate : 0.0, r.frames);
  // With a single candidate there was no choice to explain, so the line is left out.
  if (r.candidates.size() > 1) {
    t += "channels: seconds of tape rhythm";
    for (std::size_t k = 0; k < r.candidates.size(); ++k) {
      t += format("%s %s %.1f", k == 0 ? "" : ",", r.candidates[k].name.c_str(),
                  r.candidates[k].rhythmSeconds);
    }
    t += "\n";
  }
  // r.taken holds the key; the reader gets the candidate's name instead, or the key itself if none
  // matches.
  std::string taken = r.taken;
  for (const auto& c : r.candidates) {
    if (c.key == r.taken) taken = c.name;
  }
  t += format("took:     %s (%s)\n", taken.c_str(), r.reason.c_str());
  t += format(
      "level:    peak %.1f dBFS (along the tape %.1f to %.1f dBFS); noise floor %.1f dBFS; DC "
      "%.4f\n",
      decibels(r.peakLevel), decibels(r.lowestLevel), decibels(r.highestLevel),
      decibels(r.noiseFloor), r.dcOffset);
  if (r.clippedInput > 0) t += format("clipping: %zu samples at full scale\n", r.clippedInput);
  // A hum with a frequency must have at least one entry in harmonics, since back() is called on it
  // for the highest line.
  if (r.hum.hz > 0) {
    t += format("hum:      %.0f Hz, %zu line%s up to %.0f Hz, %.1f dBFS; notched out\n", r.hum.hz,
                r.hum.harmonics.size(), r.hum.harmonics.size() == 1 ? "" : "s",
                r.hum.harmonics.back(), decibels(r.hum.amplitude));
  } else {
    t += "hum:      none found\n";
  }
  t += format(
      "rumble:   %.1f dBFS below 80 Hz; baseline %s\n", decibels(r.lowFrequency),
      r.midpoint ? "the local midpoint (followed through the interference)" : "the 50 ms mean");
  if (r.bitRate > 0) {
    t += format("speed:    %.0f cells per second; %s at the start, %s at the end\n", r.bitRate,
                percent(r.speedStart).c_str(), percent(r.speedEnd).c_str());
  }
  t += format(
      "tape:     %zu stretch%s of tape signal, %.2f s in all, the shortest %.2f s; polarity %s\n",
      r.stretches, r.stretches == 1 ? "" : "es", r.totalStretch, r.shortestStretch,
      r.polarity > 0   ? "positive"
      : r.polarity < 0 ? "negative"
                       : "unknown");
  for (std::size_t k = 0; k < r.tape.size(); ++k) {
    const TapeStretch& s = r.tape[k];
    // Only the noise before the first stretch gets a line of its own; each later gap is told by
    // the hissAfter of the stretch before it.
    if (k == 0) {
      t += s.hissBefore > 0
               ? format("hiss:     %.1f dBFS before the tape\n", decibels(s.hissBefore))
               : std::string("hiss:     none before the tape\n");
    }
    t += format("stretch:  %.2f to %.2f s, level %.1f dBFS, speed %s%s; ", s.start, s.end,
                decibels(s.level), percent(r.nominalCell / s.cell).c_str(),
                s.ghost ? " (a ghost: print-through)" : "");
    // Without hiss after it, a stretch either runs straight into the next one or is the last of
    // the take; k + 1 tells which.
    t += s.hissAfter > 0         ? format("then hiss at %.1f dBFS\n", decibels(s.hissAfter))
         : k + 1 < r.tape.size() ? std::string("then the next at once\n")
                                 : std::string("then the take ends\n");
  }
  const std::optional<double> under = noiseUnderTape(r);
  // The c_str() taken from the inner format() stays valid because that temporary string lives
  // until the whole statement ends, after the outer call has copied its characters.
  t += format(
      "silenced: %zu burst%s without the rhythm (%zu before the tape%s); %zu gate closure%s "
      "inside the tape\n",
      r.rejectedBursts, r.rejectedBursts == 1 ? "" : "s", r.rejectedBeforeTape,
      under ? format(", in noise %.1f dB under it", *under).c_str() : "", r.gateClosures,
      r.gateClosures == 1 ? "" : "s");
  t += format(
      "mode:     %s; low-pass %.0f Hz; swing %.0f; %zu edges, timing spread %.2f samples (crossing "
      "%.2f)\n",
      r.mode.c_str(), r.lowPassHz, r.outputSwing, r.edges, r.spreadHalfway, r.spreadCrossing);
  if (r.modeMeasured) {
    t += format(
        "          (chosen by the edges' timing spread at the start: %.2f halfway, %.2f at the "
        "crossing)\n",
        r.probedHalfway, r.probedCrossing);
  }
  // Left without a line end, so that the clipping note can join the same line; the newline follows
  // either way.
  t += format("output:   8-bit unsigned mono, 44100 Hz, %.2f s", r.outputSamples / 44100.0);
  if (r.clippedOutput > 0) t += format("; %zu samples clipped", r.clippedOutput);
  t += "\n";
  for (const std::string& w : r.warnings) t += "warning:  " + w + "\n";
  return t;
}

std::string reportJson(const Report& r) {
  using Json = nlohmann::ordered_json;
  // Made as an array from the start, because an empty list must be written as [] and a Json left
  // at its default would be null.
  Json candidates = Json::array();
  for (const auto& c : r.candidates) {
    candidates.push_back({{"key", c.key},
                          {"name", c.name},
                          {"rhythm_seconds", c.rhythmSeconds},
                          {"tape_seconds", c.tapeSeconds}});
  }
  Json stretches = Json::array();
  // Unlike the text, which says "none" for missing hiss, the levels here stay numbers: a hiss of 0
  // is written as -120.
  for (const TapeStretch& s : r.tape) {
    stretches.push_back({{"start", s.start},
                         {"end", s.end},
                         {"level_dbfs", decibels(s.level)},
                         {"speed", r.nominalCell / s.cell},
                         {"hiss_before_dbfs", decibels(s.hissBefore)},
                         {"hiss_after_dbfs", decibels(s.hissAfter)},
                         {"ghost", s.ghost}});
  }
  // nlohmann::json turns a braced list of pairs that each begin with a string into an object, and
  // ordered_json keeps the keys in the order written here. Values that may be absent are wrapped
  // as Json on both sides of the ?:, which needs one common type, and are written as null. The
  // top-level "stretches" lists what the measurement found, while "stretches" under "tape" is the
  // gate's count, so the two may differ.
  Json j = {
      {"input",
       {{"file", r.input},
        {"format", r.format},
        {"rate", r.rate},
        {"channels", r.channels},
        {"frames", r.frames},
        {"seconds", r.rate > 0 ? r.frames / r.rate : 0.0},
        {"non_finite_samples", r.nonFiniteSamples},
        {"damaged_at_seconds", r.damage ? Json(r.damage->seconds) : Json(nullptr)},
        {"damage", r.damage ? Json(r.damage->words) : Json(nullptr)}}},
      {"channel", {{"taken", r.taken}, {"reason", r.reason}, {"candidates", candidates}}},
      {"level",
       {{"peak_dbfs", decibels(r.peakLevel)},
        {"lowest_dbfs", decibels(r.lowestLevel)},
        {"highest_dbfs", decibels(r.highestLevel)},
        {"noise_floor_dbfs", decibels(r.noiseFloor)},
        {"dc_offset", r.dcOffset},
        {"clipped_samples", r.clippedInput}}},
      {"hum",
       {{"found", r.hum.hz > 0},
        {"hz", r.hum.hz},
        {"lines_hz", r.hum.harmonics},
        {"level_dbfs", r.hum.hz > 0 ? decibels(r.hum.amplitude) : -120.0}}},
      {"rumble",
       {{"below_80_hz_dbfs", decibels(r.lowFrequency)}, {"midpoint_followed", r.midpoint}}},
      {"polarity", r.polarity > 0   ? "positive"
                   : r.polarity < 0 ? "negative"
                                    : "unknown"},
      {"speed", {{"bit_rate", r.bitRate}, {"start", r.speedStart}, {"end", r.speedEnd}}},
      {"stretches", stretches},
      {"tape",
       {{"stretches", r.stretches},
        {"shortest_seconds", r.shortestStretch},
        {"total_seconds", r.totalStretch},
        {"gate_closures", r.gateClosures},
        {"bursts_silenced", r.rejectedBursts},
        {"bursts_before_tape", r.rejectedBeforeTape},
        {"noise_before_tape_under_db",
         noiseUnderTape(r) ? Json(*noiseUnderTape(r)) : Json(nullptr)}}},
      {"mode",
       {{"used", r.mode},
        {"low_pass_hz", r.lowPassHz},
        {"swing", r.outputSwing},
        {"edges", r.edges},
        {"spread_halfway", r.spreadHalfway},
        {"spread_crossing", r.spreadCrossing},
        {"chosen_by_measurement", r.modeMeasured},
        {"probe_spread_halfway", r.probedHalfway},
        {"probe_spread_crossing", r.probedCrossing}}},
      {"output",
       {{"samples", r.outputSamples},
        {"seconds", r.outputSamples / 44100.0},
        {"clipped_samples", r.clippedOutput}}},
      {"warnings", r.warnings},
  };
  return jsonText(j);
}

}  // namespace ddv::prep
