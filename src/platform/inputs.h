#pragma once

#include <filesystem>
#include <utility>

#include "platform/byte_source.h"
#include "platform/input_file.h"

namespace ddv {

// Where a run reads from: the one input file (the templates, then the recording), the
// folder of the installed templates, and the recording's bytes when they come from
// elsewhere than the named file. A run with a screen reaches them through its Platform; a
// reading without one has them alone.
struct Inputs {
  explicit Inputs(std::filesystem::path folder = {}) : dataFolder(std::move(folder)) {}

  InputFile input;
  // Where the installed template files are, for names not found in the current folder.
  std::filesystem::path dataFolder;
  // Off: templates are taken from dataFolder only, never from the current folder (a
  // headless run given its template folder).
  bool templatesInCurrentFolder = true;
  // When set, the recording's bytes come from here instead of the named file (a stream
  // being recorded, a pipe, memory); templates are still files.
  ByteSource* recordingSource = nullptr;
};

}  // namespace ddv
