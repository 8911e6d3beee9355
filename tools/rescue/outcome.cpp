#include "rescue/outcome.h"

#include <filesystem>

namespace ddv::rescue {

std::string fiadNameFor(const Settings& settings) {
  constexpr std::size_t kNameField = 10;
  std::string name =
      settings.name.value_or(std::filesystem::path(settings.output).filename().string());
  if (name.size() > kNameField) name.resize(kNameField);
  // A file name's control bytes stay out of the header (--name refuses them).
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) c = '_';
  }
  return name;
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
  // A count of 0 read from the tape is more likely a tone or hiss taken for a data mark.
  if (countReadAsZero(outcome.merge)) return kExitIncomplete;
  const Summary& s = outcome.merge.summary;
  return s.conflict + s.unverified + s.missing == 0 ? kExitDone : kExitIncomplete;
}

}  // namespace ddv::rescue
