// deduvidiro-rescue: one or more takes of a tape in, the best FIAD file out, with a map of
// the records and a report.
#include <unistd.h>

#include <cstdio>

#include "platform/command_line.h"
#include "platform/data_folder.h"
#include "platform/output_file.h"
#include "platform/progress.h"
#include "platform/shell_words.h"
#include "platform/visible_text.h"
#include "rescue/options.h"
#include "rescue/rescue.h"
#include "rescue/rescue_error.h"
#include "rescue/text_report.h"

namespace {

using namespace ddv::rescue;

constexpr const char* kProgram = "deduvidiro-rescue";

void show(const Settings& settings, const Outcome& outcome) {
  // The FIAD file or the report on standard output leave no room for the account.
  const bool toStdout = settings.output == "-" || settings.report == "-" || settings.html == "-";
  std::FILE* out = toStdout ? stderr : stdout;
  std::fputs(rescueText(settings, outcome, colourWanted(fileno(out))).c_str(), out);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  ddv::CommandLine line(kProgram, usageText());
  addOptions(line, settings);
  line.takeOperands([&](const std::vector<std::string>& names) { takeOperands(names, settings); });
  // As given: the parser puts the options before the operands.
  const std::string given = ddv::givenCommandLine(kProgram, argc, argv);
  if (!line.parse(argc, argv)) return line.exitStatus();
  settings.commandLine = given;
  try {
    std::vector<ddv::PlannedOutput> planned{{settings.output, "", "the FIAD file"}};
    if (settings.report) planned.push_back({*settings.report, "", "the report"});
    if (settings.html) planned.push_back({*settings.html, "", "the page"});
    ddv::checkOutputs(settings.takes, planned, settings.force);
    checkOutput(settings);
    ddv::Progress bar(!settings.quiet && isatty(STDERR_FILENO));
    bar.setLength(60);  // readings take long enough to be worth a bar whatever the take
    bar.stage("reading");
    const Outcome outcome = rescueTakes(settings, ddv::installedDataFolder(),
                                        [&bar](double fraction) { bar.update(fraction); });
    bar.finish();
    for (const std::string& problem : takeProblems(outcome))
      ddv::printMessage(kProgram, "", problem);
    for (const std::string& unused : unusedSettings(settings, outcome))
      ddv::printMessage(kProgram, "", unused);
    if (!settings.quiet) show(settings, outcome);
    return exitStatusOf(outcome);
  } catch (const RescueError& e) {
    ddv::printMessage(kProgram, "", e.what());
  } catch (const ddv::OutputRefused& e) {
    ddv::printMessage(kProgram, e.path(), e.reason());
    return ddv::kExitUsage;
  } catch (const ddv::OutputError& e) {
    ddv::printMessage(kProgram, e.path(), e.reason());
  } catch (const std::bad_alloc&) {
    ddv::printMessage(kProgram, "", "not enough memory for these takes");
  } catch (const std::exception& e) {
    ddv::printMessage(kProgram, "", e.what());
  }
  return ddv::kExitError;
}
