// deduvidiro-prep: turns any recording of a cassette data file into one that the
// converter decodes (8-bit unsigned mono at 44,100 Hz, cleaned and levelled).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/recording_format.h"
#include "platform/input_file.h"
#include "platform/visible_text.h"
#include "prep/options.h"
#include "prep/prep_error.h"
#include "prep/prepare_file.h"
#include "prep/wav_output.h"

namespace {

using namespace ddv::prep;

// Runs one preparation from the command line to finished outputs. The options decide which outputs
// exist: a WAV file unless only analysing, and a JSON report when a path is given. Both are opened
// before prepareFile() runs; it hands samples to the WAV writer through a sink and returns the
// report, and only then are the outputs committed. An exception before that skips the commit and
// becomes a message and an exit status.
constexpr const char* kProgram = "deduvidiro-prep";

}  // namespace

int main(int argc, char** argv) {
  Options options;
  ddv::CommandLine line(kProgram, usageText());
  addOptions(line, options);
  if (!line.parse(argc, argv)) return line.exitStatus();
  try {
    std::vector<ddv::PlannedOutput> planned;
    // A prepared recording replaces only another prepared one: never, without --force, the
    // take it came from given as the output by mistake.
    auto otherFormat = [](const std::string& path) -> std::optional<std::string> {
      try {
        ddv::InputFile input;
        input.open(path);
        const ddv::RecordingFormat format = ddv::readRecordingFormat(input);
        if (format.readable() && format.rate == ddv::kRecordingRate) return std::nullopt;
        return "a WAV file of another format (" + format.description() + ")";
      } catch (...) {
        return "a WAV file that cannot be read";
      }
    };
    if (!options.analyse)
      planned.push_back({options.output, "a WAV file", "the prepared WAV file", otherFormat});
    if (!options.reportPath.empty()) planned.push_back({options.reportPath, "", "the report"});
    ddv::checkOutputs({options.input}, planned, options.force);
    // Opened first: an output that cannot be written is refused before the long work.
    // Both outputs or neither.
    ddv::OutputSet outputs;
    ddv::OutputFile* out = nullptr;
    std::unique_ptr<WavWriter> wav;
    if (!options.analyse) {
      out = &outputs.add(options.output, ddv::Dash::StandardOutput);
      wav = std::make_unique<WavWriter>(*out);
    }
    ddv::OutputFile* json = nullptr;
    if (!options.reportPath.empty())
      json = &outputs.add(options.reportPath, ddv::Dash::StandardOutput);
    ddv::Progress progress(!options.quiet && isatty(STDERR_FILENO));
    SampleSink sink;
    if (wav) sink = [&wav](const std::uint8_t* s, std::size_t n) { wav->write(s, n); };
    // A take that changes while it is read (still being copied, cut by another program)
    // would give a prepared file and a report of neither version: nothing is written.
    const std::optional<ddv::FileStamp> before =
        options.input == "-" ? std::nullopt : ddv::fileStamp(options.input);
    const Report report = prepareFile(options.input, options.settings, sink, progress);
    if (before) {
      const std::optional<ddv::FileStamp> after = ddv::fileStamp(options.input);
      if (!after || *after != *before) {
        throw PrepError(options.input + ": changed while it was read (" +
                        std::to_string(before->size) + " bytes, then " +
                        (after ? std::to_string(after->size) : std::string("none")) +
                        "); nothing written");
      }
    }
    if (wav) wav->finish();
    if (json) {
      const std::string text = reportJson(report);
      json->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    outputs.commit();
    if (!options.quiet || options.analyse) std::fputs(reportText(report).c_str(), stderr);
    if (out && !options.quiet) {
      std::fprintf(stderr, "written:  %s\n", ddv::visibleText(options.output).c_str());
    }
  } catch (const PrepError& e) {
    ddv::printMessage(kProgram, "", e.what());
    return ddv::kExitError;
  } catch (const ddv::OutputRefused& e) {
    ddv::printMessage(kProgram, e.path(), e.reason());
    return ddv::kExitUsage;
  } catch (const ddv::OutputError& e) {
    ddv::printMessage(kProgram, e.path(), e.reason());
    return ddv::kExitError;
  } catch (const std::bad_alloc&) {
    ddv::printMessage(kProgram, options.input, "not enough memory for this recording");
    return ddv::kExitError;
  } catch (const std::exception& e) {
    ddv::printMessage(kProgram, options.input, e.what());
    return ddv::kExitError;
  }
  return 0;
}
