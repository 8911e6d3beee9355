#include "wav/templates.h"

#include <filesystem>
#include <system_error>

#include "platform/program_end.h"
#include "wav/header.h"

namespace ddv {
namespace {

struct TemplateFile {
  const char* baseName;
  Bytes<64> State::*array;
};

constexpr TemplateFile kTemplates[] = {
    {"bit0pos", &State::B0P},
    {"bit0neg", &State::B0N},
    {"bit1pos", &State::B1P},
    {"bit1neg", &State::B1N},
};

// A template that is not in the current folder comes from the installed data folder,
// so that a user can run the program in the folder of their recording. Returns the
// folders looked in, for a template found in none.
std::string openTemplate(const std::string& name, Platform& io) {
  if (!io.templatesInCurrentFolder) {
    io.input.open((io.dataFolder / name).string());
    return io.dataFolder.string();
  }
  io.input.open(name);
  std::error_code error;
  std::string searched = std::filesystem::current_path(error).string();
  if (io.input.missing() && !io.dataFolder.empty()) {
    io.input.open((io.dataFolder / name).string());
    searched += " and " + io.dataFolder.string();
  }
  return searched;
}

}  // namespace

void GTDAT(State& s, Platform& io) {
  for (const TemplateFile& t : kTemplates) {
    s.FILE = std::string(t.baseName) + s.MASKSET + ".wav";
    const std::string searched = openTemplate(s.FILE, io);
    // The run goes on with a template of zeros, which looks like a bad tape: say why.
    if (io.input.missing()) {
      s.notices.push_back(s.FILE + ": not found in " + searched +
                          "; the run used an empty template");
    }
    GETFILEHEAD(s, io);
    s.SMP = 1;
    if (s.RECS > 64) {
      io.console.print("* Bit Data table too big. ");
      io.console.endLine();
      endProgram(kExitNothing, s.FILE + ": more than 64 samples");
    }
    Bytes<64>& target = s.*t.array;
    const std::int64_t last = kHeaderBytes + static_cast<std::int64_t>(s.DATASIZE);
    for (s.I = kFirstSampleByte; s.I <= last; ++s.I) {
      target[static_cast<std::size_t>(s.SMP)] = readByte(s, io, s.I);
      s.SMP += 1;
    }
    io.input.close();
  }
}

}  // namespace ddv
