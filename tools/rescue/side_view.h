#pragma once
// What the page shows of a side: every take as a timeline of its own, the tape files on
// them, and every record with every copy that was seen of it. A plain value made from the
// rescue's outcome once, so that drawing the page needs nothing else.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rescue/copy_signal.h"
#include "rescue/deck.h"
#include "rescue/outcome.h"

namespace ddv::rescue {

// A copy of a record on one take, as one or more readings of that take saw it alike.
struct ViewCopy {
  int take = 0;
  std::string readings;  // the readings that saw it: "prepared", "prepared, mix"
  int copy = 0;          // 1 or 2: its place on the tape
  double startSeconds = 0, endSeconds = 0;
  std::uint8_t checkRead = 0, checkComputed = 0;
  RecordBytes bytes{};

  bool passes() const { return checkRead == checkComputed; }
};

// A copy that failed its check (or any copy of a record asked for), with the signal its
// reading's converter read under it: the close view of a record.
struct ViewSignal {
  int take = 0;
  std::string reading;
  int copy = 0;         // 1 or 2: its place on the tape
  bool source = false;  // the copy the record's value was saved from (or the vote's nearest)
  double startSeconds = 0, endSeconds = 0;
  std::uint8_t checkRead = 0, checkComputed = 0;
  CopySignal signal;
  std::vector<double> breaks;  // seconds of the take, within the copy, where the signal breaks
};

struct ViewRecord {
  int number = 0;                    // from 1
  Status status = Status::kMissing;  // combined and repaired too (merge.h)
  // Per data byte, the chance that the saved byte is right as the soft values give it, 0 to
  // 1 (RecordVerdict::confidence); empty where no soft reading framed a copy of it.
  std::vector<float> confidence;
  std::vector<ViewCopy> copies;  // by take, then by place on the tape
  RecordBytes saved{};           // the bytes written for it
  // Per byte (the 64, then the check byte): whether its copies disagree there.
  std::array<bool, kRecordBytes + 1> disputed{};
  // Not verified (or verified by one copy borne out): its line of where to look, and the
  // signal under the copies that failed, the saved one's first.
  bool close = false;
  bool asked = false;  // drawn close because --close-view asked for it (the passing copies too)
  std::string line;
  std::vector<ViewSignal> signals;
  // Missing: where it should lie in the first take that reaches it; -1 when none does.
  int expectedTake = -1;
  double expectedStart = 0, expectedEnd = 0;
};

// Where a tape file lies on one take: from its count (a fragment: its first copy) to its
// last copy.
struct ViewPlace {
  int take = 0;
  double startSeconds = 0, endSeconds = 0;
  bool counted = true;            // false: the take holds a fragment of the file, without its count
  std::optional<Speed> speed;     // the tape's speed over the file there
  std::optional<double> levelDb;  // the file's peak level there
  std::vector<double> breaks;     // seconds of the take where its signal breaks within the file
};

struct ViewFile {
  int number = 0;  // 1, 2, ... in tape order, as the catalogue numbers them
  FileStatus status = FileStatus::kIncomplete;
  std::string output;  // the FIAD file written for it; empty when none was
  int count = 0;
  CountSource countSource = CountSource::kNone;
  std::vector<ViewPlace> places;  // on every take that holds some of it, in take order
  std::vector<ViewRecord> records;
  Summary summary;
  std::vector<std::string> lines;  // where to look for each record not verified, as printed
  bool fromEnd = false;  // a fragment whose records are the file's last, numbered from its end
};

struct ViewTake {
  std::string name;
  double seconds = 0;
  std::string sameAs;  // an earlier take of the very same bytes: this one was not read
  std::vector<std::string> readings;  // the readings made of it, in order
  std::vector<float> peaks;           // its level, full scale, one every secondsPerPeak
  double secondsPerPeak = 0;
  std::vector<std::pair<double, double>> tape;  // the stretches prep took for tape, seconds
  bool read = false;                            // some reading was made of it: its deck is measured
  DeckHealth deck;
  // Which file it is: its size and SHA-256 (empty for a take that could not be read) and
  // what it says of where it came from.
  std::uint64_t size = 0;
  std::string sha256;
  prep::TakeTags provenance;
};

struct SideView {
  std::string title;        // what was rescued into what
  std::string runDate;      // when the rescue began, ISO 8601
  std::string commandLine;  // as given; empty when not known
  std::vector<ViewTake> takes;
  std::vector<ViewFile> files;
  std::vector<std::string> summary;  // the summary lines, as printed
  int exitStatus = 0;
};

SideView sideViewOf(const Settings& settings, const Outcome& outcome);

// The exit status in words.
std::string exitStatusWords(int status);

}  // namespace ddv::rescue
