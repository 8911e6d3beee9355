#pragma once
// The whole rescue: inspect the takes, run their readings in parallel, find the tape files
// they hold and merge what they saw of each, write the FIAD files and the report.

#include <filesystem>
#include <functional>

#include "rescue/outcome.h"

namespace ddv::rescue {

// Told a few times a second: how far the readings planned so far are, 0 to 1.
using ReadingsDone = std::function<void(double fraction)>;

// Runs the rescue that `settings` ask for. The first readings of every take run first;
// the others are used only when those leave a record unconfirmed (see confirmed()), and
// may start before the first are done (settings.headStart, reading_pool.h). Throws
// RescueError for an input that cannot be read and OutputError for an output that cannot
// be written; nothing is written then.
// `given` are readings made elsewhere (the recorder's live decoding), used beside the
// take's own.
Outcome rescueTakes(const Settings& settings, const std::filesystem::path& templateFolder,
                    const ReadingsDone& progress = {}, const std::vector<Reading>& given = {});

// Whether every record is verified and backed by two passing copies that agree (the last
// one by one: a reading ends once it is taken), and the count was given or agreed: more
// readings could add nothing.
bool confirmed(const MergeResult& merge);
// The same of every file of a side that holds one at least.
bool confirmed(const Side& side);

// Refuses with OutputRefused, before any take is read, an output that cannot be what it is
// meant to be: a folder named without its "/" (-o FOLDER writes one FIAD file), or a
// folder whose name makes its files' names (the stem and two digits) longer than a
// folder holds.
void checkOutput(const Settings& settings);

// The command that writes every file of the side into a folder: the same takes and
// options, -o FOLDER/.
std::string allFilesCommand(const Settings& settings);

// The FIAD file of the merged records under the header name `name`.
std::vector<std::uint8_t> fiadBytes(const MergeResult& merge, const std::string& name);

}  // namespace ddv::rescue
