#include "rescue/rescue.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "fiad/fiad_format.h"
#include "fiad/side_names.h"
#include "platform/command_line.h"
#include "platform/local_time.h"
#include "platform/output_file.h"
#include "platform/shell_words.h"
#include "prep/recording.h"
#include "rescue/bag.h"
#include "rescue/html_page.h"
#include "rescue/reading_pool.h"
#include "rescue/readings.h"
#include "rescue/report.h"
#include "rescue/rescue_error.h"
#include "rescue/text_report.h"

namespace ddv::rescue {
namespace {

// What one reading holds at its peak: prep streams the take through buffers of fixed
// size, the converter reads its input a block at a time (15 MiB measured in make bench,
// whatever the take's length); with room to spare.
constexpr double kReadingBytes = 32 << 20;

// The memory free for new work, from the kernel's own estimate; 0 when unknown.
double availableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  double kb = 0;
  while (meminfo >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024;
    meminfo.ignore(256, '\n');
  }
  return 0;
}

// What a reading's two threads take of the address space beyond their data: a stack
// each and the allocator's arena each.
constexpr double kReadingAddressSpace = kReadingBytes + 2 * (8 << 20) + 2 * (64 << 20);

// The address space this process may still take (ulimit -v), or 0 when unlimited.
double addressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  statm >> pages;
  const double used = pages * static_cast<double>(::sysconf(_SC_PAGESIZE));
  return std::max(1.0, static_cast<double>(limit.rlim_cur) - used);
}

// As many readings at once as asked, but no more than four fifths of the free memory
// (and of the address space left under a limit) holds, so that long takes on a small
// machine run in turn instead of running out.
int affordableJobs(int wanted) {
  int jobs = wanted;
  if (const double available = availableBytes(); available > 0) {
    jobs = std::clamp(static_cast<int>(0.8 * available / kReadingBytes), 1, jobs);
  }
  if (const double left = addressSpaceLeft(); left > 0) {
    jobs = std::clamp(static_cast<int>(0.8 * left / kReadingAddressSpace), 1, jobs);
  }
  return jobs;
}

// What the readings found wrong with each take (what it could not be read past, samples
// that were no numbers, a take no reading could use) and whether it changed meanwhile.
void noteTakeProblems(Outcome& outcome) {
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    TakeInfo& take = outcome.takes[t];
    if (take.unreadable || !take.sameAs.empty()) continue;
    bool anySaw = false;
    std::string failure;
    for (const Reading& reading : outcome.readings) {
      if (reading.take != static_cast<int>(t)) continue;
      take.nonFinite = std::max(take.nonFinite, reading.nonFinite);
      if (!reading.damage.empty() && take.damagedAt < 0) {
        take.damagedAt = reading.damagedAt;
        take.problem = prep::Damage{reading.damagedAt, reading.damage}.described() +
                       "; what came before is used";
      }
      if (reading.failure.empty()) {
        anySaw = true;
      } else if (failure.empty()) {
        failure = reading.failure;
      }
    }
    if (!anySaw && !failure.empty() && take.problem.empty()) {
      take.problem = "no reading could use it (" + failure + ")";
    }
    checkUnchanged(take);
  }
}

// The FIAD files of the files found, each written to its temporary file and finished:
// into the folder, each under its number; or the first as -o FILE.
void fiadFiles(const Settings& settings, Outcome& outcome, OutputSet& outputs) {
  std::vector<SideFile>& files = outcome.side.files;
  if (outcome.toFolder) {
    const std::string stem = stemFor(settings);
    const int count = static_cast<int>(files.size());
    std::vector<PlannedOutput> planned;
    for (SideFile& file : files) {
      // A fragment's name says so, that nobody takes it for the whole file.
      file.outputName = (std::filesystem::path(settings.output) /
                         (sideFileName(stem, file.number, count) +
                          (file.status == FileStatus::kFragment ? "-fragment" : "")))
                            .string();
      file.fiadName = sideFiadName(stem, file.number, count);
      if (worthWriting(file.merge)) planned.push_back({file.outputName, "", "a FIAD file"});
    }
    // The folder's names are known only now: none may be a take, another output, or
    // (without --force) a recording.
    if (!planned.empty()) planned.push_back({outputs.manifestPath(), "", "the manifest"});
    if (settings.report) planned.push_back({*settings.report, "", "the report"});
    if (settings.html) planned.push_back({*settings.html, "", "the page"});
    checkOutputs(settings.takes, planned, settings.force);
    for (SideFile& file : files) {
      if (!worthWriting(file.merge)) continue;
      OutputFile& out = outputs.add(file.outputName);
      out.write(fiadBytes(file.merge, file.fiadName));
      out.finish();
      file.written = outcome.written = true;
    }
    return;
  }
  if (files.empty()) return;
  SideFile& first = files.front();
  first.outputName = settings.output;
  first.fiadName = fiadNameFor(settings);
  if (worthWriting(first.merge)) {
    OutputFile& out = outputs.add(settings.output, Dash::StandardOutput);
    out.write(fiadBytes(first.merge, first.fiadName));
    first.written = outcome.written = true;
  }
  if (files.size() > 1) outcome.allFilesCommand = allFilesCommand(settings);
}

// The pulse image of every take that has one, from its reading that passed most copies
// (the first of them on a tie), each to its temporary file in the folder as TAKE.csw.
void pulseImages(const Settings& settings, Outcome& outcome, Bag* bag, OutputSet& outputs) {
  if (!settings.pulses) return;
  outputs.makeFolder(*settings.pulses);
  std::vector<const Reading*> best(outcome.takes.size(), nullptr);
  std::vector<int> bestPassing(outcome.takes.size(), -1);
  for (const Reading& reading : outcome.readings) {
    if (!reading.pulseImage) continue;
    const auto t = static_cast<std::size_t>(reading.take);
    const int passing =
        static_cast<int>(std::count_if(reading.copies.begin(), reading.copies.end(),
                                       [](const CopySeen& c) { return c.passes(); }));
    if (passing > bestPassing[t]) {
      best[t] = &reading;
      bestPassing[t] = passing;
    }
  }
  std::vector<PlannedOutput> planned;
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    if (best[t] == nullptr) continue;
    outcome.takes[t].pulseImage =
        (std::filesystem::path(*settings.pulses) /
         (std::filesystem::path(outcome.takes[t].path).filename().string() + ".csw"))
            .string();
    planned.push_back({outcome.takes[t].pulseImage, "", "a pulse image"});
  }
  if (!outcome.toFolder) planned.push_back({settings.output, "", "the FIAD file"});
  if (settings.report) planned.push_back({*settings.report, "", "the report"});
  if (settings.html) planned.push_back({*settings.html, "", "the page"});
  checkOutputs(settings.takes, planned, settings.force);
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    if (best[t] == nullptr) continue;
    TakeInfo& take = outcome.takes[t];
    take.pulseReading = best[t]->name;
    take.pulseImageBytes = best[t]->pulseImage->size();
    OutputFile& image = outputs.add(take.pulseImage);
    image.write(*best[t]->pulseImage);
    image.finish();
    if (bag != nullptr) bag->written(take.pulseImage, *best[t]->pulseImage);
  }
}

// What the bag holds beside the FIAD files and the pulse images (written into its data/ as
// -o FOLDER/ and --pulses FOLDER/ write them): the report, the page and the text, the
// takes, and its tag files, which say what it is and list the SHA-256 of every file.
void bagFiles(const Settings& settings, Outcome& outcome, Bag& bag, OutputSet& outputs) {
  for (const SideFile& file : outcome.side.files) {
    if (file.written) bag.written(file.outputName, fiadBytes(file.merge, file.fiadName));
  }
  const std::pair<const char*, std::string> texts[] = {
      {"report.json", reportText(reportJson(settings, outcome))},
      {"page.html", htmlPage(sideViewOf(settings, outcome))},
      {"rescue.txt", rescueText(settings, outcome, false)}};
  std::vector<PlannedOutput> planned;
  for (const auto& [name, text] : texts) planned.push_back({bag.payloadPath(name), "", name});
  std::vector<std::string> takeNames;
  for (const TakeInfo& take : outcome.takes) {
    if (!settings.withTakes || take.unreadable) continue;
    std::string name = std::filesystem::path(take.path).filename().string();
    // Takes of one name from different folders keep apart.
    while (std::find(takeNames.begin(), takeNames.end(), name) != takeNames.end())
      name = "_" + name;
    takeNames.push_back(name);
    bag.take(take.path, name);
    planned.push_back({bag.payloadPath("takes/" + name), "", "a take in the bag"});
  }
  checkOutputs(settings.takes, planned, settings.force);
  for (const auto& [name, text] : texts) {
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()};
    outputs.add(bag.payloadPath(name)).write(bytes);
    bag.written(bag.payloadPath(name), bytes);
  }
  std::vector<std::pair<std::string, std::string>> info = {
      {"Bag-Software-Agent", std::string("deduvidiro-rescue ") + std::string(suiteVersion())},
      {"Command-Line", settings.commandLine},
      {"External-Description",
       "the tape files found on the takes of a cassette side, as FIAD files, with how every record "
       "was read"}};
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    const TakeInfo& take = outcome.takes[t];
    const std::string label = "Take-" + std::to_string(t + 1) + "-";
    info.push_back({label + "Name", take.name});
    if (!take.provenance.label.empty()) info.push_back({label + "Label", take.provenance.label});
    if (!take.provenance.date.empty()) info.push_back({label + "Date", take.provenance.date});
    if (!take.provenance.device.empty()) info.push_back({label + "Device", take.provenance.device});
    if (!take.provenance.note.empty()) info.push_back({label + "Note", take.provenance.note});
  }
  bag.tagFiles(info, outputs);
}

}  // namespace

bool confirmed(const MergeResult& merge) {
  const int last = static_cast<int>(merge.records.size());
  for (const RecordVerdict& verdict : merge.records) {
    // A reading ends as soon as the last record is taken, before its second copy.
    const int wanted = verdict.number == last ? 1 : 2;
    if (verdict.status != Status::kVerified || verdict.agreeingCopies < wanted) return false;
  }
  return merge.anythingRead &&
         (merge.count.source == CountSource::kAgreed || merge.count.source == CountSource::kGiven);
}

bool confirmed(const Side& side) {
  if (side.files.empty()) return false;
  return std::all_of(side.files.begin(), side.files.end(),
                     [](const SideFile& file) { return confirmed(file.merge); });
}

namespace {

// The folder for every file when -o FILE named one: beside it, FILE's stem with "_files".
std::string folderBeside(const std::string& output) {
  if (output == "-") return "tape_files/";
  const std::filesystem::path file(output);
  return (file.parent_path() / (file.stem().string() + "_files")).string() + "/";
}

}  // namespace

void checkOutput(const Settings& settings) {
  if (!namesFolder(settings.output)) {
    struct stat info {};
    if (settings.output != "-" && ::stat(settings.output.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      throw OutputRefused(settings.output, "is a folder; -o " + settings.output +
                                               "/ writes a FIAD file per tape file into it");
    }
    return;
  }
  const std::string stem = stemFor(settings);
  if (stem.size() + 2 > NAME_MAX) {
    throw OutputRefused(settings.output,
                        "its files' names, the stem (" + std::to_string(stem.size()) +
                            " bytes) and their number, would be longer than the " +
                            std::to_string(NAME_MAX) + " bytes a name holds; give --name");
  }
}

std::string allFilesCommand(const Settings& settings) {
  std::string command = "deduvidiro-rescue";
  for (const std::string& take : settings.takes) command += " " + shellQuoted(take);
  command += " -o " + shellQuoted(folderBeside(settings.output));
  if (settings.name) command += " --name " + shellQuoted(*settings.name);
  if (settings.report && *settings.report != "-")
    command += " --report " + shellQuoted(*settings.report);
  if (settings.html && *settings.html != "-") command += " --html " + shellQuoted(*settings.html);
  if (settings.pulses) command += " --pulses " + shellQuoted(*settings.pulses);
  return command;
}

std::vector<std::uint8_t> fiadBytes(const MergeResult& merge, const std::string& name) {
  std::vector<std::uint8_t> records(kRecordBytes * merge.records.size(), 0);
  for (const RecordVerdict& verdict : merge.records) {
    std::copy(verdict.bytes.begin(), verdict.bytes.end(),
              records.begin() + kRecordBytes * (verdict.number - 1));
  }
  return fiad::fileBytes(name, records);
}

Outcome rescueTakes(const Settings& settings, const std::filesystem::path& templateFolder,
                    const ReadingsDone& progress, const std::vector<Reading>& given) {
  Outcome outcome;
  outcome.runDate = localDateTime();
  // A take that cannot be read is named and left out; the others go on.
  std::string firstProblem;
  for (const std::string& path : settings.takes) {
    try {
      outcome.takes.push_back(inspectTake(path));
    } catch (const RescueError& e) {
      TakeInfo take;
      take.path = path;
      take.name = std::filesystem::path(path).filename().string();
      take.unreadable = true;
      take.problem = e.what();
      if (firstProblem.empty()) firstProblem = e.what();
      outcome.takes.push_back(take);
    }
  }
  if (std::all_of(outcome.takes.begin(), outcome.takes.end(),
                  [](const TakeInfo& take) { return take.unreadable; })) {
    throw RescueError(outcome.takes.size() == 1 ? firstProblem
                                                : firstProblem + "; no take could be read");
  }
  // Takes of one name from different folders are told apart by the names as given.
  std::vector<bool> shared;
  for (const TakeInfo& take : outcome.takes) {
    shared.push_back(std::count_if(outcome.takes.begin(), outcome.takes.end(),
                                   [&take](const TakeInfo& t) { return t.name == take.name; }) > 1);
  }
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    if (shared[t]) outcome.takes[t].name = outcome.takes[t].path;
  }
  const int threads = affordableJobs(
      settings.jobs > 0 ? settings.jobs
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  outcome.jobs = threads;

  // A recording given twice is one witness, not two: it is read once.
  std::vector<bool> read(outcome.takes.size(), true);
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    if (outcome.takes[t].unreadable) read[t] = false;
    for (std::size_t earlier = 0; earlier < t && read[t]; ++earlier) {
      if (read[earlier] && outcome.takes[earlier].sha256 == outcome.takes[t].sha256) {
        read[t] = false;
        outcome.takes[t].sameAs = outcome.takes[earlier].name;
        break;
      }
    }
  }
  std::vector<ReadingJob> first, others;
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    if (!read[t]) continue;
    for (ReadingPlan& plan : firstReadings(outcome.takes[t])) {
      plan.keepPulses = settings.pulses.has_value();
      plan.closeViews = settings.closeViews;
      first.push_back({static_cast<int>(t), plan});
    }
    for (ReadingPlan& plan : settings.onePass ? std::vector<ReadingPlan>{receiverPlan()}
                                              : moreReadings(outcome.takes[t])) {
      if (plan.receiver && !settings.receiver) continue;
      plan.keepPulses = settings.pulses.has_value();
      plan.closeViews = settings.closeViews;
      others.push_back({static_cast<int>(t), plan});
    }
  }
  // The bar runs over the first readings; the others, when they are wanted, extend it.
  double doneBefore = 0;
  double planned = static_cast<double>(first.size());
  double batch = planned;
  auto tell = [&](double fraction) {
    if (progress) progress((doneBefore + fraction * batch) / planned);
  };
  const int takes = static_cast<int>(outcome.takes.size());
  // The others start beside the first once one of these takes a failing copy, on the
  // slots they leave, at the lowest priority; they are used only when the first leave a
  // record unconfirmed, as if run after them.
  ReadingPool pool(outcome.takes, templateFolder, threads);
  MergeOptions mergeOptions;
  mergeOptions.repair = settings.repair;
  outcome.readings = pool.runFirst(first, others, settings.headStart, tell);
  outcome.readings.insert(outcome.readings.begin(), given.begin(), given.end());
  outcome.side = findFiles(outcome.readings, takes, settings.count, mergeOptions);
  if (confirmed(outcome.side)) {
    pool.callOff();
  } else {
    doneBefore = planned;
    batch = static_cast<double>(others.size());
    planned += batch;
    std::vector<Reading> more = pool.finishOthers(tell);
    outcome.readings.insert(outcome.readings.end(), more.begin(), more.end());
    // Readings in take order, so that a take's first readings come first everywhere.
    std::stable_sort(outcome.readings.begin(), outcome.readings.end(),
                     [](const Reading& a, const Reading& b) { return a.take < b.take; });
    outcome.side = findFiles(outcome.readings, takes, settings.count, mergeOptions);
  }
  outcome.readingUsed.assign(outcome.readings.size(), false);
  for (const SideFile& file : outcome.side.files) {
    for (std::size_t p = 0; p < file.pieces.size(); ++p) {
      if (file.merge.used[p])
        outcome.readingUsed[static_cast<std::size_t>(file.pieceReading[p])] = true;
    }
  }

  noteTakeProblems(outcome);

  // Every output or none: each is written to its temporary file, then they are committed
  // together. A folder that receives files holds this run's set: the earlier run's files
  // that this one does not write again go with the same commit (platform/output_file.h).
  // A bag keeps its own set (rescue/bag.h), and is checked before anything goes into it.
  std::optional<Bag> bag;
  if (settings.archive) bag.emplace(*settings.archive);
  outcome.toFolder = namesFolder(settings.output);
  const bool intoFolder =
      outcome.toFolder && !bag &&
      std::any_of(outcome.side.files.begin(), outcome.side.files.end(),
                  [](const SideFile& file) { return worthWriting(file.merge); });
  std::optional<OutputSet> outputs;
  if (intoFolder) {
    outputs.emplace(settings.output, "deduvidiro-rescue");
  } else {
    outputs.emplace();
  }
  try {
    fiadFiles(settings, outcome, *outputs);
    pulseImages(settings, outcome, bag ? &*bag : nullptr, *outputs);
    OutputFile* report =
        settings.report ? &outputs->add(*settings.report, Dash::StandardOutput) : nullptr;
    OutputFile* html =
        settings.html ? &outputs->add(*settings.html, Dash::StandardOutput) : nullptr;
    if (intoFolder) {
      outcome.manifest = (std::filesystem::path(settings.output) / kManifestName).string();
      const FolderContents contents = outputs->folderContents();
      outcome.removedFiles = contents.removed;
      outcome.otherFiles = contents.left;
    }
    if (report) {
      const std::string text = reportText(reportJson(settings, outcome));
      report->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    if (html) {
      const std::string text = htmlPage(sideViewOf(settings, outcome));
      html->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    if (bag) bagFiles(settings, outcome, *bag, *outputs);
    outputs->commit();
  } catch (...) {
    outcome.written = false;
    for (SideFile& file : outcome.side.files) file.written = false;
    throw;
  }
  if (bag) bag->finish();
  return outcome;
}

}  // namespace ddv::rescue
