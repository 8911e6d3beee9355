// deduvidiro-prep-measure: measures how many records the converter recovers from
// synthesized recordings under many conditions, without the preparation and with each of
// its choices, and prints the tables that docs/prep.md shows.
//
//   deduvidiro-prep-measure TABLE [RECORDS [SEEDS [SET [FILTER]]]]
//
// TABLE: main, speed, filter, level, tuning, grid, dc, gate, modes; RECORDS per tape (16), SEEDS
// tapes per cell (2), SET of conditions: standard, harder, extreme, real, hiss, all, noisy
// (standard);
// FILTER: only the conditions whose name holds it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "prep/measure/conditions.h"
#include "prep/prep_error.h"
#include "prep/prepare_file.h"
#include "prep/recording.h"
#include "prep/wav_output.h"
#include "reading/reading.h"

namespace {

using namespace ddv::prep;
namespace fs = std::filesystem;

// One synthesized recording of one condition and one seed. makeTrial fills it once and table hands
// the same Trial to every variant, so the columns of a row differ by their settings alone.
struct Trial {
  std::vector<ddv::synth::TapeData> tapes;  // one per file on the side
  std::vector<double> cuts;                 // seconds: where the side is cut into its files
  std::string file;                         // the recording in its condition's format
  bool ownFormat = true;                    // 8-bit mono at 44,100 Hz: the converter's
};

// What holds for the whole run: main fills it before a table starts, and the functions below only
// read it. `folder` takes the recordings, the cut parts and the prepared files.
struct Measure {
  int records = 16;
  int seeds = 2;
  fs::path folder;
  fs::path dataFolder;
};

// The seed goes into the tape data, the wave and the writing, so every step of one trial follows
// from the same number. Index 3 with seed 2 gives the stem "in3_2", so no two trials of a table
// share a stem.
Trial makeTrial(const Condition& condition, const Measure& m, unsigned seed, int index) {
  Trial t;
  t.tapes = conditionTapes(condition, m.records, seed);
  const std::string stem = "in" + std::to_string(index) + "_" + std::to_string(seed);
  t.file = (m.folder / recordingName(condition, stem)).string();
  // convertAndCount cuts by byte offset and writes the parts at 44,100 Hz, so sample format,
  // channel count and rate all have to match.
  t.ownFormat = condition.format.sndfileFormat == (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) &&
                condition.format.channels == 1 && condition.format.rate == 44100;
  if (!writeRecording(t.file, sideWave(t.tapes, condition, seed, &t.cuts), condition.format,
                      seed)) {
    // Ends the run, since counting an unwritten recording as zero records would pass for a result
    // of the converter.
    std::fprintf(stderr, "cannot write %s\n", t.file.c_str());
    std::exit(1);
  }
  return t;
}

// The records of the tape file the converter would take from `file`: read as it reads one
// file, going on after two bad copies; a record count whose copies differ ends it (no
// answer is a count).
int convertOne(const std::string& file, const ddv::synth::TapeData& tape, const Measure& m) {
  ddv::ReadingRequest reading;
  reading.templateFolder = m.dataFolder;
  reading.recording = file;
  reading.wholeSide = false;
  reading.rules.keepBothBad = true;
  return ddv::readRecording(reading).recordsRecovered(tape.records);
}

// The records recovered from an 8-bit mono WAV of the side (canonical header): each file
// converted from its own part, cut at `cuts` (samples of the file).
int convertAndCount(const std::string& file, const Trial& t, const Measure& m,
                    const std::vector<double>& cuts) {
  // A side with one tape file needs no cutting: `cuts` is not looked at and the file is converted
  // as it is.
  if (t.tapes.size() == 1) return convertOne(file, t.tapes.front(), m);
  const std::vector<std::uint8_t> bytes = ddv::synth::readFile(file);
  // One sample is one byte here, so sample n is byte 44 + n of the file and a cut in samples
  // serves directly as an offset.
  constexpr std::size_t kHeader = 44;
  int recovered = 0;
  for (std::size_t k = 0; k < t.tapes.size(); ++k) {
    // Gives cut c, or the fallback past the last cut, clamped to the samples in the file. With
    // three tapes and cuts a and b the parts run 0 to a, a to b and b to the end: for the last,
    // edge(2) finds no cut and the file size is clamped down to the sample count.
    const auto edge = [&](std::size_t c, double fallback) {
      return std::clamp<double>(c < cuts.size() ? cuts[c] : fallback, 0,
                                double(bytes.size() - kHeader));
    };
    const auto from = static_cast<std::size_t>(k == 0 ? 0 : edge(k - 1, 0));
    const auto to = static_cast<std::size_t>(edge(k, double(bytes.size())));
    // The cuts have to ascend: a part's start must not lie after its end, or these iterators form
    // no valid range.
    const std::vector<std::uint8_t> part(bytes.begin() + kHeader + from,
                                         bytes.begin() + kHeader + to);
    // Each part overwrites the one before, so it has to be converted before the loop goes on.
    const std::string name = (m.folder / "part.wav").string();
    const std::vector<std::uint8_t> wav = ddv::synth::wavFile8(part, 44100);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size()) std::exit(1);
    std::fclose(f);
    recovered += convertOne(name, t.tapes[k], m);
  }
  return recovered;
}

// The side without the tool: only a recording in the converter's own format can be cut.
int convertRaw(const Trial& t, const Measure& m) {
  if (t.tapes.size() == 1) return convertOne(t.file, t.tapes.front(), m);
  // The cutting needs one byte per sample, so a side of several tape files in another format
  // counts as nothing recovered.
  if (!t.ownFormat) return 0;
  std::vector<double> cuts;
  // Seconds become samples of the file: 2.5 s is sample 110,250.
  for (double c : t.cuts) cuts.push_back(c * 44100);
  return convertAndCount(t.file, t, m, cuts);
}

// The output sample of an input time (samples at 44,100 Hz), by the report's time map.
double outputAt(const TimeMap& map, double input) {
  // Interpolates between the two points around the input; the points must be sorted by input time
  // for the binary search. With points (1000, 1100) and (2000, 2300), input 1500 lies halfway and
  // gives 1700.
  const auto& p = map.points;
  if (p.empty()) return input;
  auto after = std::lower_bound(p.begin(), p.end(), input,
                                [](const auto& point, double t) { return point.first < t; });
  // Outside the points the shift of the nearest end point is kept: with the same two points, input
  // 500 gives 600 and input 2500 gives 2800.
  if (after == p.begin()) return input - p.front().first + p.front().second;
  if (after == p.end()) return input - p.back().first + p.back().second;
  const auto before = after - 1;
  const double span = after->first - before->first;
  const double w = span > 0 ? (input - before->first) / span : 0;
  return before->second + w * (after->second - before->second);
}

// Prepares the trial's recording with `settings` into prepared.wav, then converts that file and
// counts. Every call uses the same output name, so one result has to be counted before the next
// preparation.
int prepareAndCount(const Trial& t, const Settings& settings, const Measure& m) {
  try {
    ddv::Progress progress;
    const std::string name = (m.folder / "prepared.wav").string();
    ddv::OutputFile out(name);
    WavWriter wav(out);
    const Report report = prepareFile(
        t.file, settings, [&wav](const std::uint8_t* s, std::size_t n) { wav.write(s, n); },
        progress);
    // convertAndCount opens the file by its name, so the WAV has to be finished and then committed
    // before the count.
    wav.finish();
    out.commit();
    std::vector<double> cuts;
    // The preparation can change the speed, so a cut at 10 s, input sample 441,000, may lie
    // elsewhere in the output; the time map moves it there.
    for (double c : t.cuts) cuts.push_back(outputAt(report.timeMap, c * 44100));
    return convertAndCount(name, t, m, cuts);
  } catch (const PrepError&) {
    // A recording that the preparation gives up on counts as no records recovered, and the table
    // goes on. Other exceptions are not caught here.
    return 0;
  }
}

// One column of a table: its heading, and the way to get a count of recovered records from a
// trial.
struct Variant {
  std::string name;
  std::function<int(const Trial&)> run;
};

// Prints a Markdown table with a row per condition and a column per variant, each cell summed over
// the seeds. With 16 records, 2 seeds and 2 tape files on a side, the total after the slash is 64.
void table(const std::vector<Condition>& conditions, const std::vector<Variant>& variants,
           const Measure& m) {
  std::printf("| condition |");
  for (const Variant& v : variants) std::printf(" %s |", v.name.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < variants.size(); ++i) std::printf("---|");
  std::printf("\n");
  int index = 0;
  for (const Condition& c : conditions) {
    std::vector<int> recovered(variants.size(), 0);
    int total = 0;
    // Seeds count from 1 in every row, so a run with more seeds repeats those of a shorter run and
    // adds to them.
    for (int seed = 1; seed <= m.seeds; ++seed) {
      const Trial t = makeTrial(c, m, static_cast<unsigned>(seed), index);
      total += m.records * static_cast<int>(t.tapes.size());
      for (std::size_t v = 0; v < variants.size(); ++v) recovered[v] += variants[v].run(t);
      // Removed once all variants have run, so that the recordings do not pile up in the temporary
      // folder.
      fs::remove(t.file);
    }
    std::printf("| %s |", c.name.c_str());
    for (int r : recovered) std::printf(" %d/%d |", r, total);
    std::printf("\n");
    // Shows each row as soon as it is measured, also when the output goes to a file or a pipe.
    std::fflush(stdout);
    ++index;
  }
  std::printf("\n");
}

// Starts from the default settings, so a variant states only what it changes.
Settings with(std::function<void(Settings&)> change) {
  Settings s;
  change(s);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  Measure m;
  int status = 0;
  std::string which = argc > 1 ? argv[1] : "main";
  if (argc > 2) m.records = std::atoi(argv[2]);
  if (argc > 3) m.seeds = std::atoi(argv[3]);
  // The templates are found relative to the program itself: a program in PREFIX/bin looks in
  // PREFIX/share/deduvidiro, whatever the current folder is.
  m.dataFolder =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "deduvidiro";
  char pattern[] = "/tmp/ddv_prep_measure_XXXXXX";
  // mkdtemp writes the final name over the X's, which is why `pattern` is a writable array and is
  // read only afterwards.
  if (mkdtemp(pattern) == nullptr) return 1;
  m.folder = pattern;
  fs::current_path(m.folder);  // the converter saves its FIAD file in the current folder

  // The settings are captured by value because the argument is gone when the variant runs; `m`
  // lives until main returns, so a reference will do.
  auto prepared = [&](Settings s) {
    return [s, &m](const Trial& t) { return prepareAndCount(t, s, m); };
  };
  const std::string set = argc > 4 ? argv[4] : "standard";
  std::vector<Condition> conditions;
  auto append = [&conditions](const std::vector<Condition>& more) {
    conditions.insert(conditions.end(), more.begin(), more.end());
  };
  // "all" leaves out the noisy set, which has to be asked for by name. An unknown set name selects
  // no conditions, and the table then has only its heading.
  if (set == "standard" || set == "all") append(standardConditions());
  if (set == "harder" || set == "all") append(harderConditions());
  if (set == "extreme" || set == "all") append(extremeConditions());
  if (set == "noisy") append(noisyConditions());
  if (set == "real" || set == "all") append(realConditions());
  if (set == "hiss" || set == "all") append(hissConditions());
  if (argc > 5) {  // only the conditions whose name holds this text
    std::erase_if(conditions,
                  [&](const Condition& c) { return c.name.find(argv[5]) == std::string::npos; });
  }
  if (which == "main") {
    // Each column after the first adds one step to the one before, so the difference between
    // neighbours shows what that step brings.
    table(conditions,
          {{"without the tool", [&](const Trial& t) { return convertRaw(t, m); }},
           {"level only", prepared(with([](Settings& s) {
              s.lowPassHz = 0;
              s.mode = Mode::kFiltered;
            }))},
           {"level + low-pass", prepared(with([](Settings& s) { s.mode = Mode::kFiltered; }))},
           {"default (+ rebuild)", prepared(Settings{})}},
          m);
  } else if (which == "speed") {
    table(conditions,
          {{"without the tool", [&](const Trial& t) { return convertRaw(t, m); }},
           {"rebuild, speed kept", prepared(with([](Settings& s) { s.fixSpeed = false; }))},
           {"default (speed fixed)", prepared(Settings{})}},
          m);
  } else if (which == "tuning") {
    // Three tables, each varying settings one at a time from the defaults; `v` is cleared between
    // them.
    std::vector<Variant> v;
    auto add = [&](std::string name, std::function<void(Settings&)> change) {
      v.push_back({std::move(name), prepared(with(change))});
    };
    for (double hz : {1000.0, 1500.0, 2000.0, 3000.0, 4000.0}) {
      add("low-pass " + std::to_string(static_cast<int>(hz)),
          [hz](Settings& s) { s.lowPassHz = hz; });
    }
    table(conditions, v, m);
    v.clear();
    for (double sigma : {0.9, 1.2, 1.8, 2.4}) {
      // std::to_string writes six decimals, so 1.2 becomes "1.200000" and its first three
      // characters give "1.2".
      add("edge sigma " + std::to_string(sigma).substr(0, 3),
          [sigma](Settings& s) { s.edgeSigma = sigma; });
    }
    for (double h : {0.2, 0.3, 0.4, 0.5}) {
      add("hysteresis " + std::to_string(h).substr(0, 3), [h](Settings& s) { s.hysteresis = h; });
    }
    table(conditions, v, m);
    v.clear();
    for (double g : {0.4, 0.5, 0.6, 0.7}) {
      add("gate " + std::to_string(g).substr(0, 3), [g](Settings& s) { s.gate = g; });
    }
    table(conditions, v, m);
  } else if (which == "gate") {
    std::vector<Variant> v;
    for (double g : {0.3, 0.45, 0.6}) {
      // Four characters are needed to show 0.45; 0.3 then reads "0.30".
      v.push_back({"gate " + std::to_string(g).substr(0, 4),
                   prepared(with([g](Settings& s) { s.gate = g; }))});
    }
    table(conditions, v, m);
  } else if (which == "modes") {
    table(conditions,
          {{"rebuild", prepared(with([](Settings& s) { s.mode = Mode::kRebuild; }))},
           {"crossing timing", prepared(with([](Settings& s) { s.mode = Mode::kCrossing; }))},
           {"filtered", prepared(with([](Settings& s) { s.mode = Mode::kFiltered; }))},
           {"measured (default)", prepared(Settings{})}},
          m);
  } else if (which == "dc") {
    std::vector<Variant> v;
    for (bool rebuild : {false, true}) {
      for (double ms : {2.0, 10.0, 50.0, 250.0}) {
        v.push_back({std::string(rebuild ? "rebuild" : "filter") + ", " +
                         std::to_string(static_cast<int>(ms)) + " ms",
                     prepared(with([rebuild, ms](Settings& s) {
                       // The columns named "rebuild" run with Mode::kAuto, not with
                       // Mode::kRebuild.
                       s.mode = rebuild ? Mode::kAuto : Mode::kFiltered;
                       s.dcWindowSeconds = ms / 1000;
                     }))});
      }
    }
    table(conditions, v, m);
  } else if (which == "grid") {
    std::vector<Variant> v;
    for (double hz : {1500.0, 2000.0}) {
      for (double sigma : {1.2, 1.5, 1.8, 2.1}) {
        for (double h : {0.3, 0.45}) {
          // Every combination gets a column, 2 x 4 x 2 = 16, named low-pass/sigma/hysteresis, such
          // as "1500/1.2/0.30".
          v.push_back({std::to_string(static_cast<int>(hz)) + "/" +
                           std::to_string(sigma).substr(0, 3) + "/" +
                           std::to_string(h).substr(0, 4),
                       prepared(with([hz, sigma, h](Settings& s) {
                         s.lowPassHz = hz;
                         s.edgeSigma = sigma;
                         s.hysteresis = h;
                       }))});
        }
      }
    }
    table(conditions, v, m);
  } else if (which == "filter") {
    std::vector<Variant> v;
    for (double hz : {0.0, 4000.0, 6000.0, 8000.0}) {
      for (double level : {60.0, 75.0, 90.0}) {
        v.push_back({std::to_string(static_cast<int>(hz)) + " Hz, " +
                         std::to_string(static_cast<int>(level)),
                     prepared(with([hz, level](Settings& s) {
                       s.mode = Mode::kFiltered;
                       s.lowPassHz = hz;
                       s.targetSwing = level;
                     }))});
      }
    }
    table(conditions, v, m);
  } else if (which == "level") {
    std::vector<Variant> variants;
    for (double level : {60.0, 75.0, 90.0, 105.0, 120.0}) {
      variants.push_back({"filter level " + std::to_string(static_cast<int>(level)),
                          prepared(with([level](Settings& s) {
                            s.targetSwing = level;
                            s.mode = Mode::kFiltered;
                          }))});
    }
    for (double level : {60.0, 75.0, 90.0, 105.0, 120.0}) {
      // Only the level is set here, so the mode stays at its default, unlike in the filter columns
      // above.
      variants.push_back({"rebuild level " + std::to_string(static_cast<int>(level)),
                          prepared(with([level](Settings& s) { s.targetSwing = level; }))});
    }
    table(conditions, variants, m);
  } else {
    // An unknown table only sets the status, so the temporary folder is still removed below.
    std::fprintf(stderr, "unknown table '%s'\n", which.c_str());
    status = 64;
  }
  // Steps out of the temporary folder, the current one since the start, before deleting it.
  fs::current_path("/");
  fs::remove_all(m.folder);
  return status;
}
