// deduvidiro-capture: records a tape from the sound card, with a level meter and a live
// decoding of its records. See --help.
#include "capture/options.h"
#include "capture/session.h"
#include "platform/command_line.h"
#include "platform/shell_words.h"

int main(int argc, char** argv) {
  using namespace ddv::capture;
  Options options;
  ddv::CommandLine line(kProgram, usageText());
  addOptions(line, options);
  line.takeOperands([&](const std::vector<std::string>& names) { takeOutput(names, options); });
  // As given, for the bag of --archive: the parser puts the options before the operands.
  options.commandLine = ddv::givenCommandLine(kProgram, argc, argv);
  if (!line.parse(argc, argv)) return line.exitStatus();
  const ddv::ProgramEnd end = options.listDevices ? listDevices() : recordTake(options);
  if (!end.message.empty()) ddv::printMessage(kProgram, "", end.message);
  return end.status;
}
