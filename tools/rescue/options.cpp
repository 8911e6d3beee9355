/*
 * Turns the command line of the rescue tool into one Settings object, in two steps. Option
 * handlers first check and store single values as they are read; the operand step then judges
 * combinations, because options may come in either order and a handler cannot know what follows
 * it. That second step also derives the output and pulse folders from an archive folder, so it has
 * to run after the options are parsed. Bad input leaves both steps as a UsageError, and the help
 * text repeats by hand the limits enforced here.
 */
#include "rescue/options.h"

#include <algorithm>

#include "formats/tape_format.h"
#include "platform/visible_text.h"

namespace ddv::rescue {

// The handlers hold a reference to the settings, not a copy, so the settings must outlive any
// parsing done through the line.
void addOptions(CommandLine& line, Settings& s) {
  line.value("output", 'o', [&s](const std::string& v) { s.output = v; });
  line.value("report", 0, [&s](const std::string& v) { s.report = v; });
  line.value("html", 0, [&s](const std::string& v) { s.html = v; });
  line.value("pulses", 0, [&s](const std::string& v) {
    // The slash is required, not added: "scans/" is taken, "scans" is refused.
    if (!namesFolder(v)) throw UsageError("names a folder, ending in /");
    s.pulses = v;
  });
  line.value("archive", 0, [&s](const std::string& v) {
    // takeOperands appends "data/" straight to this value, so without the trailing slash the bag's
    // files would land in a sibling folder such as "bagdata/".
    if (!namesFolder(v)) throw UsageError("names a folder, ending in /");
    s.archive = v;
  });
  line.flag("with-takes", 0, [&s] { s.withTakes = true; });
  // A given 0 is a valid count, and countReadAsZero treats it differently from a 0 read off the
  // tape. The range fits an int, so the cast loses nothing.
  line.value("count", 0,
             [&s](const std::string& v) { s.count = static_cast<int>(wholeNumber(v, 0, 255)); });
  line.value("name", 0, [&s](const std::string& v) {
    if (v.size() > 10)
      throw UsageError("is at most 10 characters, not " + std::to_string(v.size()));
    if (hasControlCharacter(v)) throw UsageError("holds a control character");
    s.name = v;
  });
  // Zero is refused; the default of one reading per core comes from leaving the option out.
  line.value("jobs", 'j',
             [&s](const std::string& v) { s.jobs = static_cast<int>(wholeNumber(v, 1, 1024)); });
  line.value("close-view", 0, [&s](const std::string& v) {
    // FILE.RECORD, as the catalogue and the map number them: 1.12 is file 1's record 12.
    constexpr const char* kForm = "is FILE.RECORD (1.12: file 1, record 12)";
    // The split is at the first dot: "1.12" gives file text "1" and record text "12", while
    // "1.2.3" would pass "2.3" on as the record.
    const std::size_t dot = v.find('.');
    if (dot == std::string::npos) throw UsageError(std::string(kForm) + ", not '" + v + "'");
    // Parses one half of the address. The number's own error speaks of a bare number, so it is
    // caught and thrown again with the expected form and the half at fault.
    auto part = [&](std::string_view text, long long most, const std::string& what) {
      try {
        return static_cast<int>(wholeNumber(text, 1, most));
      } catch (const UsageError& e) {
        throw UsageError(std::string(kForm) + "; its " + what + " " + e.reason);
      }
    };
    // Braces evaluate their items from left to right, so when both halves are bad the error is
    // about the file.
    const RecordAddress asked{
        part(std::string_view(v).substr(0, dot), 999, "file"),
        part(std::string_view(v).substr(dot + 1), tape::kMaxRecords, "record")};
    // A record asked for twice is kept once, in the place of its first mention.
    if (std::find(s.closeViews.begin(), s.closeViews.end(), asked) == s.closeViews.end())
      s.closeViews.push_back(asked);
  });
  // The three "no-" switches only clear a setting and nothing here sets it again, so their order
  // and repetition make no difference.
  line.flag("no-head-start", 0, [&s] { s.headStart = false; });
  line.flag("no-repair", 0, [&s] { s.repair = false; });
  line.flag("no-receiver", 0, [&s] { s.receiver = false; });
  line.flag("quiet", 'q', [&s] { s.quiet = true; });
  line.flag("force", 0, [&s] { s.force = true; });
}

// The takes are stored last, after the checks have passed. With an archive, a second call on the
// same settings would throw, since the first has filled in the output.
void takeOperands(const std::vector<std::string>& names, Settings& s) {
  if (names.empty()) throw UsageError("give at least one take to read");
  // This block comes before the test for a missing output because it supplies that output.
  if (s.archive) {
    // The bag holds the FIAD files and the pulse images, in its data/.
    if (!s.output.empty())
      throw UsageError("-o", "the bag holds the FIAD files: give -o or --archive");
    if (s.pulses)
      throw UsageError("--pulses", "the bag holds the pulse images: give --pulses or --archive");
    // For "bag/" the output becomes "bag/data/" and the pulses "bag/data/pulses/". Both keep the
    // final slash, so namesFolder holds for the output and the check of the name below covers
    // archives too.
    s.output = *s.archive + "data/";
    s.pulses = *s.archive + "data/pulses/";
  } else if (s.withTakes) {
    // Tested here and not in the flag's handler, since --with-takes may stand before --archive.
    throw UsageError("--with-takes", "puts the takes into a bag: give --archive FOLDER/ too");
  }
  // An output given as an empty string counts as not given.
  if (s.output.empty()) throw UsageError("give the FIAD file to write with -o OUTPUT");
  // In a folder the name is the files' stem: it may not lead out of the folder.
  if (s.name && namesFolder(s.output) && s.name->find('/') != std::string::npos)
    throw UsageError("--name",
                     "holds a /; the names of the files in " + s.output + " are made from it");
  // Whether an output would replace a take or the other output is told by the files'
  // identity (plannedOutputs, checkOutputs), before anything is read.
  s.takes = names;
}

// Keep the ranges, defaults and exit statuses in step with addOptions and exitStatusOf; nothing
// ties them together.
std::string usageText() {
  // The text starts right after the opening parenthesis so that no blank line is printed first. A
  // closing parenthesis followed directly by a double quote would end the literal early.
  return R"(usage: deduvidiro-rescue [options] TAKE... -o OUTPUT
       deduvidiro-rescue [options] TAKE... -o FOLDER/
       deduvidiro-rescue [options] TAKE... --archive FOLDER/ [--with-takes]

Gets the most data back from one or more takes of a cassette tape: reads every take
in several ways (as it is, prepared, each channel, their mix and difference, other
filters, a second receiver with soft values), merges the records that pass their
check byte, adds the soft values of the copies of records no copy of which passes
(combined) or repairs them within the check (repaired), votes the bytes of the rest,
and writes the FIAD file with every record in its place.
Shows a map of the records and says where in which take to look for the bad ones.
The takes may hold a whole side: every tape file on them is found, matched across
the takes by order and content, and written; a catalogue of the files comes first.

TAKE is any recording libsndfile reads (WAV of any depth and rate, FLAC, Ogg, ...),
mono or stereo, or a pulse image (.csw, CSW 2).

options:
  -o, --output FILE  the FIAD file to write ("-": standard output); with more
                     than one tape file found, the first (the others are named,
                     with the command that writes them all; status 3)
  -o FOLDER/         a folder (made if missing): one FIAD file per tape file,
                     STEM01, STEM02, ... in tape order, the stem from --name or
                     the folder's name
      --archive FOLDER/
                     write everything as a BagIt bag (RFC 8493) in the folder,
                     instead of -o: under data/ the FIAD files, the report, the
                     page, the text and a pulse image of every take; beside it
                     bagit.txt, bag-info.txt and the SHA-256 manifests
      --with-takes   put the takes into the bag too (data/takes/), hard-linked
                     where the file system allows it, else copied
      --report FILE  also write the JSON report ("-": standard output)
      --html FILE    also write the page of the side: one HTML file with the
                     catalogue, a timeline of every take and a grid of the records
      --pulses FOLDER/
                     also write a pulse image of every take into the folder
                     (made if missing): TAKE.csw, CSW 2 (Z-RLE), the edges of
                     the take's tape signal as its best reading read them, at
                     the take's rate; it can be read again as a take
      --count N      the number of records, when it is known (0 to 255)
      --name NAME    the FIAD header's name (default: the output's file name, cut
                     to 10 characters)
  -j, --jobs N       readings run at once (default: one per core)
      --close-view FILE.RECORD
                     draw on the page the close view of that record (1.12: file
                     1, record 12) though it be verified: the signal under its
                     copies, as for a record not verified (repeatable)
      --no-head-start
                     start the other readings only once the first ones leave
                     a record unconfirmed (by default they start beside them
                     once these take a copy that fails its check, on idle
                     cores, at the lowest priority)
      --no-repair    repair no record within its check byte: a record whose
                     copies, their soft values added, fail it stays unverified
      --no-receiver  read with the converter's readings only, not with the
                     second receiver too: no soft values, no record combined,
                     repaired or verified by one copy read clearly
      --force        let the FIAD file or the report replace a recording (never
                     a TAKE, nor one output the other)
  -q, --quiet        show nothing but errors
  -h, --help         show this text
      --version      show the version

Exit status: 0 every tape file found whole, every record verified; 3 written but
some records are not verified (combined, repaired, conflict, unverified or
missing), the record count
read as 0, a file is a fragment, or -o FILE could not hold every file found; 2
nothing recovered, no file written; 1 no take could be read, or an output not written
(nothing is written then); 64 a wrong command line, or an output that would replace a
take, the other output, or without --force a recording.
)";
}

}  // namespace ddv::rescue
