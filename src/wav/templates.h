#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/inputs.h"
#include "run/state.h"

namespace ddv {

// The four template files' base names (a 0 and a 1 bit, each in both polarities), in the
// order they are loaded; a set's file is the base name, its tag (MASKSET) and ".wav".
inline constexpr std::array<std::string_view, 4> kTemplateBaseNames = {"bit0pos", "bit0neg",
                                                                       "bit1pos", "bit1neg"};
// The shipped set's tag.
inline constexpr std::string_view kShippedTemplateSet = "1";
// A template's file name in the set tagged `set`: "bit0pos1.wav".
std::string templateFileName(std::string_view baseName, std::string_view set = kShippedTemplateSet);

// What a screen shows while the templates are loaded: the converter's shows each header's
// size line, and a line before a template too long ends the run. A reading shows nothing.
class TemplatesShown {
 public:
  virtual ~TemplatesShown() = default;
  virtual void headerRead(const State&) {}
  virtual void tooLong(const State&) {}
};

// Loads the four bit templates, each from the current folder or else from the data
// folder of the installed program; one found in neither reads as empty (all zeros) and
// is named in the state's notices. Ends the program when a template is too long.
void GTDAT(State& s, Inputs& in, TemplatesShown& shown);

}  // namespace ddv
