/*
 * Runs the rescue on a take that has just been recorded and reduces the result to an exit status
 * and lines to print. The options become the rescue's settings, the live decoding's bits go in as
 * a ready-made reading, and the outcome is turned into problems, file lines and a summary, in that
 * order. Exceptions derived from std::exception end here as a status and one line, so the caller
 * can still report the take itself.
 */
#include "capture/rescue_on_stop.h"

#include "platform/data_folder.h"
#include "platform/exit_status.h"
#include "platform/output_file.h"
#include "rescue/options.h"
#include "rescue/readings.h"
#include "rescue/rescue.h"
#include "rescue/rescue_error.h"
#include "rescue/text_report.h"

namespace ddv::capture {

Rescued rescueOnStop(const Options& options, LiveDecoding& decoding, const prep::TimeMap& timeMap,
                     std::uint64_t frames) {
  Rescued rescued;
  rescue::Settings settings;
  // One folder option serves both modes: it is set as either the archive or the output, and the
  // other setting keeps its default.
  if (options.archive) {
    settings.archive = options.rescueFolder;
  } else {
    settings.output = options.rescueFolder;
  }
  settings.onePass = true;
  settings.receiver = options.receiver;
  settings.quiet = true;
  settings.commandLine = options.commandLine;
  try {
    rescue::takeOperands({options.output}, settings);
    // `frames` and `timeMap` relate the decoder's samples to the take's own, since the live
    // decoding heard a converted version of the sound.
    const std::vector<rescue::Reading> live = {
        decoding.bits().reading(0, "live decoding", options.rate, frames, timeMap)};
    const rescue::Outcome outcome = rescue::rescueTakes(settings, installedDataFolder(), {}, live);
    for (const std::string& line : rescue::takeProblems(outcome)) rescued.lines.push_back(line);
    // A file that is not whole gets its line of the catalogue: how many records were
    // verified, combined, repaired or not; a clean side's stop says no more than before.
    const std::vector<std::string> catalogue = rescue::catalogue(outcome);
    // The catalogue is matched to the side's files by index, so it must hold one line per file in
    // the same order.
    for (std::size_t f = 0; f < catalogue.size(); ++f) {
      if (outcome.side.files[f].status != rescue::FileStatus::kWhole)
        rescued.lines.push_back(catalogue[f]);
    }
    for (const std::string& line : rescue::summaryLines(settings, outcome))
      rescued.lines.push_back(line);
    rescued.status = rescue::exitStatusOf(outcome);
  } catch (const rescue::RescueError& e) {
    // Assigning the whole struct drops lines gathered before the failure; only the error remains.
    rescued = {kExitError, {std::string("the rescue: ") + e.what()}};
  } catch (const OutputRefused& e) {
    // A refused output is kExitError here, whereas recordTake() answers one for the take itself
    // with kExitUsage.
    rescued = {kExitError, {e.path() + ": " + e.reason()}};
  } catch (const OutputError& e) {
    rescued = {kExitError, {e.path() + ": " + e.reason()}};
  } catch (const std::exception& e) {
    rescued = {kExitError, {std::string("the rescue: ") + e.what()}};
  }
  return rescued;
}

}  // namespace ddv::capture
