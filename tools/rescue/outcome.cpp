#include "rescue/outcome.h"

#include <filesystem>

namespace ddv::rescue {

std::string fiadNameFor(const Settings& settings) {
  constexpr std::size_t kNameField = 10;
  std::string name =
      settings.name.value_or(std::filesystem::path(settings.output).filename().string());
  if (name.size() > kNameField) name.resize(kNameField);
  return name;
}

bool worthWriting(const MergeResult& merge) {
  if (!merge.anythingRead) return false;
  return merge.records.empty() || merge.summary.missing < static_cast<int>(merge.records.size());
}

int exitStatusOf(const Outcome& outcome) {
  if (!outcome.written) return kExitNothing;
  const Summary& s = outcome.merge.summary;
  return s.conflict + s.unverified + s.missing == 0 ? kExitDone : kExitIncomplete;
}

}  // namespace ddv::rescue
