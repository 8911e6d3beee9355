#include "rescue/outcome.h"

#include <filesystem>

#include "fiad/side_names.h"

namespace ddv::rescue {

bool namesFolder(const std::string& output) { return !output.empty() && output.back() == '/'; }

std::string fiadNameFor(const Settings& settings) {
  // A file name's control bytes stay out of the header (--name refuses them).
  return fiad::nameField(
      settings.name.value_or(std::filesystem::path(settings.output).filename().string()));
}

std::string stemFor(const Settings& settings) {
  if (settings.name) return *settings.name;
  // A bag's files are named for the bag, not for its data/ folder.
  std::filesystem::path folder =
      std::filesystem::absolute(settings.archive.value_or(settings.output)).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  const std::string stem = folder.filename().string();
  return stem.empty() || stem == "." ? std::string("FILE") : stem;
}

bool worthWriting(const MergeResult& merge) {
  if (!merge.anythingRead) return false;
  return merge.records.empty() || merge.summary.missing < static_cast<int>(merge.records.size());
}

bool countReadAsZero(const MergeResult& merge) {
  return merge.anythingRead && merge.records.empty() && merge.count.source != CountSource::kGiven;
}

int exitStatusOf(const Outcome& outcome) {
  if (!outcome.written) return kExitNothing;
  if (!outcome.allFilesCommand.empty()) return kExitIncomplete;
  for (const SideFile& file : outcome.side.files) {
    // A count of 0 read from the tape is more likely a tone or hiss taken for a data mark.
    if (file.status != FileStatus::kWhole || countReadAsZero(file.merge)) return kExitIncomplete;
  }
  return kExitDone;
}

}  // namespace ddv::rescue
