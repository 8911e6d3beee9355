// deduvidiro-templates: makes the four bit template files from our own synthesizer, and
// measures candidate sets against the real converter. See --help.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/exit_status.h"
#include "platform/output_file.h"
#include "templates/templates.h"

namespace {

using namespace ddv;
using namespace ddv::templates;

// The defaults given in this text (17 records, 1 seed, sets A,B,B2, the shipped set) stand again
// as initial values in main, and the recipes in candidate(). A change in one place needs the same
// change in the other.
constexpr const char* kHelp = R"(usage: deduvidiro-templates [--candidate NAME] FOLDER...
       deduvidiro-templates --evaluate [--records N] [--candidates A,B,...]

Writes bit0pos1.wav, bit0neg1.wav, bit1pos1.wav and bit1neg1.wav (32 samples each,
8-bit mono, 44100 Hz) into every FOLDER. Without --candidate they are the shipped
set; the files in data/ and examples/ are made by

    deduvidiro-templates data examples

run in the source folder (a unit test regenerates them and compares).

Candidates (docs/templates.md compares them):
  A    cells cut at their boundaries from a clean band-limited rendering at
       32 samples per cell, averaged over many cells of random data
  A1..A9  the same, every cut starting 1..9 samples after the boundary
  B    averages of the windows the real front end produces on a training
       recording (default channel), classed by the real phase choice and the
       tape's bit; the windows come from a run with A
  B2   as B, the windows from a run with B
  C    as B, pooled over training recordings on eight channels
  L    trained on the front end's windows over 22 channels by learning vector
       quantisation, starting from A4
  S    the shipped set (A2)

--evaluate converts synthesized recordings of N random records (default 17)
under every channel condition with every candidate set, with the real program,
and prints a Markdown table of records recovered. Run it in a folder without
template files.

Options:
  --candidate NAME     write the candidate set NAME instead of the shipped one
  --evaluate           compare candidate sets instead of writing one
  --records N          records per evaluated recording, 1..255 (default 17)
  --seeds N            recordings per condition, 1..1000 (default 1)
  --candidates A,B,... the sets to evaluate (default A,B,B2)
  --force              let a template replace a file of its name that is no recording
  -h, --help           show this text
  --version            show the version

Exit status: 0 written; 1 a template file could not be written (none is written then);
64 a wrong command line, a FOLDER given twice, or a file of a template's name that is no
recording (without --force).
)";

// Channels for candidate C. Entry 0 stays the default channel, and each of the others departs from
// it in one kind of disturbance; wow and flutter share entry 5.
std::vector<synth::Channel> trainingMix() {
  std::vector<synth::Channel> mix(8);
  mix[1].speedError = -0.03;
  mix[2].speedError = 0.05;
  mix[3].lowPassHz = 3500;
  mix[4].highPassHz = 50;
  mix[5].wow = 0.01;
  mix[5].flutter = 0.003;
  mix[6].swing = 30;
  mix[7].noise = synth::Noise::Hiss;
  mix[7].snrDb = 30;
  return mix;
}

// Channels for candidate L: 9 speeds, 7 low-passes, 2 high-passes, 3 swings and one wow with
// flutter make the 22 that the help names. Speed 0.0 is the plain default channel. The order
// counts: trainedTemplates seeds each recording from its channel's index, so moving an entry
// changes the trained set.
std::vector<synth::Channel> trainingGrid() {
  std::vector<synth::Channel> grid;
  for (double speed : {-0.06, -0.04, -0.02, 0.0, 0.02, 0.04, 0.06, 0.08, 0.10}) {
    grid.emplace_back();
    grid.back().speedError = speed;
  }
  for (double lp : {4000, 3500, 3000, 2500, 2000, 1500, 1200}) {
    grid.emplace_back();
    grid.back().lowPassHz = lp;
  }
  for (double hp : {40, 60}) {
    grid.emplace_back();
    grid.back().highPassHz = hp;
  }
  for (double swing : {30, 60, 120}) {
    grid.emplace_back();
    grid.back().swing = swing;
  }
  grid.emplace_back();
  grid.back().wow = 0.01;
  grid.back().flutter = 0.003;
  return grid;
}

// Builds the named set anew on every call. The B, C and L recipes start from a cut set, because
// the front end needs templates before it can decide any windows to learn from. A name that
// matches nothing ends in a UsageError.
TemplateSet candidate(const std::string& name) {
  if (name == "A") return cutAtBoundaries();
  if (name == "B") return frontEndAverages(cutAtBoundaries());
  // Two rounds: the second reads the recording with the averages of the first, which is B, so the
  // result equals a B made from B.
  if (name == "B2") return frontEndAverages(cutAtBoundaries(), synth::Channel{}, 2);
  if (name == "C") return frontEndAverages(cutAtBoundaries(), trainingMix());
  // The digit is the offset in samples, so A7 gives '7' - '0' = 7. A0 and A10 fail this test and
  // are refused as unknown names; offset 0 is plain A.
  if (name.size() == 2 && name[0] == 'A' && name[1] >= '1' && name[1] <= '9')
    return cutAtBoundaries(name[1] - '0');
  if (name == "L") return trainedTemplates(cutAtBoundaries(4), trainingGrid());
  if (name == "S") return shippedTemplates();
  throw UsageError("--candidate", "no candidate named '" + name + "'");
}

// One row of the table. apply alters a channel that holds the defaults and its seed; required only
// adds the asterisk to the row's name and has no effect on the counts or the exit status.
struct Condition {
  std::string name;
  std::function<void(synth::Channel&)> apply;
  bool required = false;
};

// The 12 required conditions, then 40 steps of five sweeps. A condition's position enters the
// seeds of its tapes and channels in evaluate, so inserting one in the middle gives all later rows
// other recordings; append to keep them comparable.
std::vector<Condition> conditions() {
  using C = synth::Channel;
  std::vector<Condition> out = {
      {"default", [](C&) {}, true},
      {"swing 30", [](C& c) { c.swing = 30; }, true},
      {"swing 60", [](C& c) { c.swing = 60; }, true},
      {"swing 120", [](C& c) { c.swing = 120; }, true},
      {"speed -3 %", [](C& c) { c.speedError = -0.03; }, true},
      {"speed +5 %", [](C& c) { c.speedError = 0.05; }, true},
      {"wow 1 % + flutter 0.3 %",
       [](C& c) {
         c.wow = 0.01;
         c.flutter = 0.003;
       },
       true},
      {"inverted polarity", [](C& c) { c.inverted = true; }, true},
      {"DC -20", [](C& c) { c.dcOffset = -20; }, true},
      {"DC +20", [](C& c) { c.dcOffset = 20; }, true},
      {"three 5 ms dropouts to 30 %", [](C&) {}, true},  // dropouts are placed per tape below
      {"tape hiss 50 dB",
       [](C& c) {
         c.noise = synth::Noise::Hiss;
         c.snrDb = 50;
       },
       true},
  };
  // The sweep lambdas capture their value by copy, as they run long after the loop variable is
  // gone. Leaving out the third member keeps required false.
  for (int snr : {60, 55, 52, 50, 48, 46, 44}) {
    out.push_back({"white noise " + std::to_string(snr) + " dB", [snr](C& c) {
                     c.noise = synth::Noise::White;
                     c.snrDb = snr;
                   }});
  }
  for (int snr : {48, 46, 44, 42, 40, 36}) {
    out.push_back({"tape hiss " + std::to_string(snr) + " dB", [snr](C& c) {
                     c.noise = synth::Noise::Hiss;
                     c.snrDb = snr;
                   }});
  }
  for (int hz : {40, 50, 60, 70, 80, 100}) {
    out.push_back({"high-pass " + std::to_string(hz) + " Hz", [hz](C& c) { c.highPassHz = hz; }});
  }
  for (int hz : {4000, 3750, 3500, 3250, 3000, 2500, 2000, 1500, 1200, 1000, 800}) {
    out.push_back({"low-pass " + std::to_string(hz) + " Hz", [hz](C& c) { c.lowPassHz = hz; }});
  }
  // std::to_string writes the minus itself, so only the plus is added: -4 gives "speed -4 %" and a
  // speedError of -0.04.
  for (int pct : {-4, -5, -6, -7, -8, 6, 8, 10, 11, 12}) {
    out.push_back({std::string("speed ") + (pct > 0 ? "+" : "") + std::to_string(pct) + " %",
                   [pct](C& c) { c.speedError = pct / 100.0; }});
  }
  return out;
}

// Writes each set to a folder of its own, converts every combination of condition, set and seed in
// parallel threads, then prints the table. The index k ties names, sets, folders and table columns
// together, so they must be filled in the same order. Poor recovery still returns 0.
int evaluate(int records, int seeds, const std::vector<std::string>& names) {
  // The relative name looks in the current folder. Checking first means a refusal comes before any
  // set is built or folder created.
  if (std::filesystem::exists(fileName(0)))
    throw UsageError("--evaluate", "run it in a folder without template files");
  std::vector<TemplateSet> sets;
  std::vector<std::filesystem::path> folders;
  // The process number keeps evaluations running at the same time out of each other's folders.
  const auto base =
      std::filesystem::temp_directory_path() / ("ddv-evaluate-" + std::to_string(::getpid()));
  for (const std::string& name : names) {
    sets.push_back(candidate(name));
    folders.push_back(base / name);
    std::filesystem::create_directories(folders.back());
    writeTemplateSet(sets.back(), folders.back());
  }
  const std::vector<Condition> list = conditions();
  // One cell of the table, summed over the seeds. recovered and expected count records, while
  // unsaved counts whole conversions.
  struct Tally {
    int recovered = 0, expected = 0, unsaved = 0;
  };
  // Given its full size before the threads start, so no worker ever causes a reallocation under
  // another.
  std::vector<std::vector<Tally>> results(list.size(), std::vector<Tally>(names.size()));
  struct Job {
    std::size_t c, k;
    int seed;
  };
  std::vector<Job> jobs;
  // With the defaults this makes 52 conditions x 3 sets x 1 seed = 156 jobs.
  for (std::size_t c = 0; c < list.size(); ++c) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      for (int seed = 0; seed < seeds; ++seed) jobs.push_back({c, k, seed});
    }
  }
  // Guards both nextJob and results.
  std::mutex mutex;
  std::size_t nextJob = 0;
  const auto worker = [&] {
    while (true) {
      std::size_t job;
      {
        // The lock ends with this block, so the long conversion below runs without it and the
        // threads really work side by side.
        std::lock_guard lock(mutex);
        if (nextJob == jobs.size()) return;
        job = nextJob++;
      }
      const auto [c, k, seed] = jobs[job];
      // The seed leaves out k, so every set is measured on the same tapes. Seed 1 of condition 3
      // gives 1000 + 100 + 3 = 1103; the step of 100 keeps the numbers distinct while there are at
      // most 100 conditions.
      const synth::TapeData tape =
          randomTape(records, 1000 + 100 * static_cast<std::uint64_t>(seed) + c);
      // Laid out here only to learn the tape's length in cells, one per bit, over which the
      // dropouts are spread.
      const synth::TapeImage image = synth::layOut(tape);
      const std::size_t cells = image.bytes.size() * 8;
      synth::Channel ch;
      ch.seed = 77 + 100 * static_cast<std::uint64_t>(seed) + c;
      list[c].apply(ch);
      // Found by the word in the condition's name, so renaming that row would silently leave its
      // tapes without dropouts. It follows apply because the placement is worked out from the
      // finished channel.
      if (list[c].name.find("dropouts") != std::string::npos)
        ch.dropouts = synth::spreadDropouts(ch, cells, 3, 0.005, 0.3);
      const Conversion r = convert(synth::synthesizeTape(tape, {}, ch), folders[k], tape);
      // Several seeds add to the same cell, so the sums need the lock.
      std::lock_guard lock(mutex);
      results[c][k].recovered += r.recordsRecovered;
      results[c][k].expected += r.recordsExpected;
      results[c][k].unsaved += r.saved ? 0 : 1;
    }
  };
  std::vector<std::thread> threads;
  // hardware_concurrency may return 0 when the number is not known; one thread must still run or
  // the table would stay empty.
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
  // All workers must be done before the folders they read templates from are removed and before
  // results is read without the lock.
  for (auto& t : threads) t.join();
  std::filesystem::remove_all(base);

  std::printf("| condition |");
  for (const auto& name : names) std::printf(" %s |", name.c_str());
  std::printf("\n|---|");
  for (std::size_t k = 0; k < names.size(); ++k) std::printf("---|");
  std::printf("\n");
  std::vector<int> totals(names.size(), 0);
  int total = 0;
  for (std::size_t c = 0; c < list.size(); ++c) {
    std::printf("| %s%s |", list[c].name.c_str(), list[c].required ? " *" : "");
    for (std::size_t k = 0; k < names.size(); ++k) {
      const Tally& r = results[c][k];
      if (r.unsaved > 0) {
        std::printf(" %d/%d (%d unsaved) |", r.recovered, r.expected, r.unsaved);
      } else {
        std::printf(" %d/%d |", r.recovered, r.expected);
      }
      totals[k] += r.recovered;
    }
    // Every set gets the same jobs, so one total serves all columns: 17 records x 1 seed x 52
    // conditions = 884 by default.
    total += records * seeds;
    std::printf("\n");
  }
  std::printf("| **total** |");
  for (int t : totals) std::printf(" **%d/%d** |", t, total);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "S";
  bool evaluating = false;
  int records = 17;
  int seeds = 1;
  std::vector<std::string> names{"A", "B", "B2"};
  CommandLine line("deduvidiro-templates", kHelp);
  line.value("candidate", 0, [&](const std::string& v) { name = v; });
  line.flag("evaluate", 0, [&] { evaluating = true; });
  line.value("records", 0,
             [&](const std::string& v) { records = static_cast<int>(wholeNumber(v, 1, 255)); });
  line.value("seeds", 0,
             [&](const std::string& v) { seeds = static_cast<int>(wholeNumber(v, 1, 1000)); });
  line.value("candidates", 0, [&](const std::string& v) { names = commaList(v, 1, 100); });
  bool force = false;
  line.flag("force", 0, [&] { force = true; });
  line.takeOperands([&](const std::vector<std::string>& folders) {
    if (!evaluating && folders.empty())
      throw UsageError("name the folders to write the templates into");
  });
  // A false result means the run ends here, with the status the parser has settled on.
  if (!line.parse(argc, argv)) return line.exitStatus();
  const std::vector<std::string>& folders = line.operands();
  try {
    if (evaluating) return evaluate(records, seeds, names);
    const TemplateSet set = candidate(name);
    writeTemplateSets(set, folders, force);
  } catch (const UsageError& e) {
    // Takes errors found after parsing too, such as an unknown candidate name or template files in
    // the evaluation folder.
    return line.usageError(e.name, e.reason);
  } catch (const synth::SynthError& e) {
    printMessage("deduvidiro-templates", "", e.what());
    return ddv::kExitError;
  } catch (const OutputRefused& e) {
    ddv::printMessage("deduvidiro-templates", e.path(), e.reason());
    // A refused output is for the user to settle, by other folders or --force, so it counts as a
    // usage error; a failed write below returns the error status instead.
    return kExitUsage;
  } catch (const OutputError& e) {
    ddv::printMessage("deduvidiro-templates", e.path(), e.reason());
    return ddv::kExitError;
  } catch (const std::exception& e) {
    ddv::printMessage("deduvidiro-templates", "", e.what());
    return ddv::kExitError;
  }
  return 0;
}
