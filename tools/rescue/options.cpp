#include "rescue/options.h"

#include <filesystem>
#include <system_error>

namespace ddv::rescue {

void addOptions(CommandLine& line, Settings& s) {
  line.value("output", 'o', [&s](const std::string& v) { s.output = v; });
  line.value("report", 0, [&s](const std::string& v) { s.report = v; });
  line.value("html", 0, [&s](const std::string& v) { s.html = v; });
  line.value("count", 0,
             [&s](const std::string& v) { s.count = static_cast<int>(wholeNumber(v, 0, 255)); });
  line.value("name", 0, [&s](const std::string& v) {
    if (v.size() > 10)
      throw UsageError("is at most 10 characters, not " + std::to_string(v.size()));
    s.name = v;
  });
  line.value("jobs", 'j',
             [&s](const std::string& v) { s.jobs = static_cast<int>(wholeNumber(v, 1, 1024)); });
  line.flag("quiet", 'q', [&s] { s.quiet = true; });
}

namespace {

// Whether two names are one file (both exist and are the same file).
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

void takeOperands(const std::vector<std::string>& names, Settings& s) {
  if (names.empty()) throw UsageError("give at least one take to read");
  if (s.output.empty()) throw UsageError("give the FIAD file to write with -o OUTPUT");
  if (s.report && *s.report == s.output) {
    throw UsageError(s.output, "is named for both the FIAD file and the report");
  }
  if (s.html && (*s.html == s.output || (s.report && *s.html == *s.report))) {
    throw UsageError(*s.html, "is named for both the page and another output");
  }
  // A take is never written over.
  for (const std::string& take : names) {
    if (sameFile(take, s.output))
      throw UsageError(s.output, "is a take: the output would replace it");
    if (s.report && sameFile(take, *s.report)) {
      throw UsageError(*s.report, "is a take: the report would replace it");
    }
    if (s.html && sameFile(take, *s.html))
      throw UsageError(*s.html, "is a take: the page would replace it");
  }
  s.takes = names;
}

std::string usageText() {
  return R"(usage: deduvidiro-rescue [options] TAKE... -o OUTPUT

Gets the most data back from one or more takes of a cassette tape: reads every take
in several ways (as it is, prepared, each channel, their mix and difference, other
filters), merges the records that pass their check byte, votes the bytes of records
no copy of which passes, and writes the FIAD file with every record in its place.
Shows a map of the records and says where in which take to look for the bad ones.

TAKE is any recording libsndfile reads (WAV of any depth and rate, FLAC, Ogg, ...),
mono or stereo.

options:
  -o, --output FILE  the FIAD file to write ("-": standard output)
      --report FILE  also write the JSON report ("-": standard output)
      --html FILE    also write the page of the side: one HTML file with the
                     catalogue, a timeline of every take and a grid of the records
      --count N      the number of records, when it is known (0 to 255)
      --name NAME    the FIAD header's name (default: the output's file name, cut
                     to 10 characters)
  -j, --jobs N       readings run at once (default: one per core)
  -q, --quiet        show nothing but errors
  -h, --help         show this text
      --version      show the version

Exit status: 0 every record verified; 3 the file was written but some records are
not verified (conflict, unverified or missing); 2 nothing recovered, no file written;
1 a take could not be read or an output not written; 64 a wrong command line.
)";
}

}  // namespace ddv::rescue
