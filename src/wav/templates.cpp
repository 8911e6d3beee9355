#include "wav/templates.h"

#include <filesystem>
#include <system_error>

#include "formats/recording_format.h"
#include "platform/program_end.h"
#include "wav/header.h"

namespace ddv {
namespace {

// Where each template goes, in the order of kTemplateBaseNames.
constexpr Bytes<64> State::*kTemplateArrays[] = {&State::B0P, &State::B0N, &State::B1P,
                                                 &State::B1N};

// A template that is not in the current folder comes from the installed data folder,
// so that a user can run the program in the folder of their recording. Returns the
// folders looked in, for a template found in none.
std::string openTemplate(const std::string& name, Inputs& in) {
  if (!in.templatesInCurrentFolder) {
    in.input.open((in.dataFolder / name).string());
    return in.dataFolder.string();
  }
  in.input.open(name);
  std::error_code error;
  std::string searched = std::filesystem::current_path(error).string();
  if (in.input.missing() && !in.dataFolder.empty()) {
    in.input.open((in.dataFolder / name).string());
    searched += " and " + in.dataFolder.string();
  }
  return searched;
}

}  // namespace

std::string templateFileName(std::string_view baseName, std::string_view set) {
  return std::string(baseName) + std::string(set) + ".wav";
}

void GTDAT(State& s, Inputs& in, TemplatesShown& shown) {
  for (std::size_t t = 0; t < kTemplateBaseNames.size(); ++t) {
    s.FILE = templateFileName(kTemplateBaseNames[t], s.MASKSET);
    const std::string searched = openTemplate(s.FILE, in);
    // The run goes on with a template of zeros, which looks like a bad tape: say why.
    if (in.input.missing()) {
      s.notices.push_back(s.FILE + ": not found in " + searched +
                          "; the run used an empty template");
    }
    readFileHead(s, in.input);
    shown.headerRead(s);
    s.SMP = 1;
    if (s.RECS > 64) {
      shown.tooLong(s);
      endProgram(kExitNothing, s.FILE + ": more than 64 samples");
    }
    Bytes<64>& target = s.*kTemplateArrays[t];
    const std::int64_t last = kHeaderBytes + static_cast<std::int64_t>(s.DATASIZE);
    for (s.I = kFirstSampleByte; s.I <= last; ++s.I) {
      target[static_cast<std::size_t>(s.SMP)] = readByte(s, in.input, s.I);
      s.SMP += 1;
    }
    in.input.close();
  }
}

}  // namespace ddv
