#pragma once
// What a rescue was asked to do and what came of it: the one value that the record map,
// the record lines, the summary and the JSON report are all made from.

#include <optional>
#include <string>
#include <vector>

#include "platform/exit_status.h"
#include "rescue/copy_signal.h"
#include "rescue/evidence.h"
#include "rescue/merge.h"
#include "rescue/side.h"
#include "rescue/take.h"

namespace ddv::rescue {

// Exit statuses (platform/exit_status.h): done when every file found is whole; nothing
// when nothing was recovered (no file written); incomplete when some records are not
// verified, or more files were found than -o FILE holds.

struct Settings {
  std::vector<std::string> takes;
  std::string output;  // a FIAD file, or a folder (ending in "/")
  std::optional<std::string> report;
  std::optional<std::string> html;    // the page of the side
  std::optional<std::string> pulses;  // --pulses FOLDER/: a pulse image (CSW) per take
  // --archive FOLDER/: a BagIt bag of everything (the output and the pulse images go into
  // its data/); --with-takes: the takes too.
  std::optional<std::string> archive;
  bool withTakes = false;
  std::string commandLine;  // as given, for the bag
  // The first readings only, and the second receiver's when they leave a record
  // unconfirmed (the recorder's rescue on stop, beside its live decoding).
  bool onePass = false;
  std::optional<int> count;         // the record count, when known
  std::optional<std::string> name;  // the FIAD header's name field
  int jobs = 0;                     // readings run at once; 0: one per core
  bool headStart = true;            // the other readings start beside the first ones
  bool repair = true;               // records may be repaired within their check
  bool receiver = true;             // the second receiver reads too (--no-receiver: not)
  // --close-view FILE.RECORD: records whose close view the page draws though verified.
  std::vector<RecordAddress> closeViews;
  bool quiet = false;
  bool force = false;  // --force: an output may replace a recording
};

struct Outcome {
  std::string runDate;  // when the rescue began: ISO 8601 local time with the zone's offset
  std::vector<TakeInfo> takes;
  std::vector<Reading> readings;  // whole readings of the takes, in take order
  std::vector<bool> readingUsed;  // per reading: some file holds a piece of it
  Side side;                      // every tape file found, with its records
  bool toFolder = false;          // -o FOLDER/: one FIAD file per tape file
  int jobs = 1;                   // readings run at once
  bool written = false;           // some file was written
  // -o FILE, and more than one tape file found: only the first is written; this command
  // writes them all.
  std::string allFilesCommand;
  // -o FOLDER/ with files written: the folder's manifest, the earlier run's files that
  // this one removed (it did not write them again), and what else the folder holds (left
  // as it is); names within the folder.
  std::string manifest;
  std::vector<std::string> removedFiles;
  std::vector<std::string> otherFiles;
};

// Whether the output names a folder: it ends in "/" (a folder named without it is refused
// as a FIAD file would be).
bool namesFolder(const std::string& output);

// Whether the tape's record count was read as 0 (not given): a header without records,
// most likely from a tone or hiss taken for a data mark.
bool countReadAsZero(const MergeResult& merge);

// The header name of the one file of -o FILE: the one asked for, or the output's base
// name, cut to 10 characters.
std::string fiadNameFor(const Settings& settings);

// The stem of the names in a folder: the one asked for, or the folder's own name.
std::string stemFor(const Settings& settings);

// Whether any record was recovered: a file is written only then (or for a tape file of
// no records at all).
bool worthWriting(const MergeResult& merge);

int exitStatusOf(const Outcome& outcome);

}  // namespace ddv::rescue
