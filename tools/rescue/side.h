#pragma once
// The side: every tape file the takes hold, in tape order, each with where it lies in
// every take that holds it, what each reading saw of it and the verdict on every record.
// The catalogue, the record maps, the JSON report and the page are all printed from it.
//
// A tape file begins with its leader, data mark and two count bytes. A take that starts
// inside a file holds a fragment of it: copies with no count before them. A fragment is
// matched by content to the file another take holds whole; alone it stays a fragment, its
// records numbered from the file's end when a take holds the end, and is saved as a file
// named as a fragment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rescue/evidence.h"
#include "rescue/merge.h"

namespace ddv::rescue {

// How much of a tape file the takes give.
enum class FileStatus {
  kWhole,       // its count was read and every record is verified
  kIncomplete,  // its count was read, but some record is not verified
  kFragment,    // no take holds its count: copies only, their record numbers unknown
};
std::string_view fileStatusName(FileStatus status);

// Where a tape file lies in one take, in the take's own timeline.
struct FileInTake {
  int take = 0;  // index into Outcome::takes
  // From its count's data mark (a fragment: its first copy) to the end of its last copy.
  Span where;
  bool counted = false;        // the take holds its count (false: a fragment of it)
  bool endSeen = false;        // the take holds what follows its last copy
  int copies = 0;              // tape copies placed in it (take, record, copy 1 or 2)
  std::vector<double> breaks;  // seconds of the take where its signal breaks within the file
};

struct SideFile {
  int number = 0;  // from 1, in tape order
  FileStatus status = FileStatus::kFragment;
  std::vector<FileInTake> takes;  // the takes that hold it, in take order
  // What each reading saw of it: the reading's count and copies within the file's span
  // (take, reading name and sample rate as the reading's own). The verdicts' CopyRefs
  // index these.
  std::vector<Reading> pieces;
  std::vector<int> pieceReading;  // per piece: its reading, an index into Outcome::readings
  // The record count, every record's verdict (status, bytes, copies) and the summary.
  MergeResult merge;
  // A fragment whose end a take holds: its last record is the file's last, and its records
  // are numbered from there (the last is 1 from the end).
  bool fromEnd = false;
  // The count read from the tape when the copies go on past it: the records past it are
  // kept, and the file is not whole.
  std::optional<int> countRead;
  std::string outputName;  // the file written: "STEM01" in the folder, or the -o FILE
  std::string fiadName;    // the header's name field (at most 10 characters)
  bool written = false;
};

struct Side {
  std::vector<SideFile> files;  // in tape order
};

// The status of a file from its merge: a fragment when no piece holds a count.
FileStatus statusOf(const SideFile& file);

// A record's number counted from its file's end (1: the last), for a fragment numbered so.
inline int numberFromEnd(int records, int number) { return records - number + 1; }
inline int numberFromEnd(const SideFile& file, int number) {
  return numberFromEnd(static_cast<int>(file.merge.records.size()), number);
}

// Every tape file the readings of `takes` takes saw, in tape order. Each reading is cut
// at its counts into pieces (the copies before its first count, when they pass their
// check, a fragment); one take's pieces of a file are gathered by where they lie, and the
// takes' files are matched in their order by content: the bytes of records that pass
// their check. A file that matches none stays a file of its own. `givenCount` is the
// record count when the side holds one file.
Side findFiles(const std::vector<Reading>& readings, int takes, std::optional<int> givenCount,
               const MergeOptions& options = {});

}  // namespace ddv::rescue
