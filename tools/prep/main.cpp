// deduvidiro-prep: turns any recording of a cassette data file into one that the
// converter decodes (8-bit unsigned mono at 44,100 Hz, cleaned and levelled).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/visible_text.h"
#include "prep/options.h"
#include "prep/prep_error.h"
#include "prep/prepare.h"
#include "prep/recording.h"
#include "prep/wav_output.h"

namespace {

using namespace ddv::prep;

constexpr const char* kProgram = "deduvidiro-prep";
constexpr int kExitFailed = 1;

double decibels(double ratio) { return 20 * std::log10(ratio); }

void reportInput(const Recording& rec) {
  std::fprintf(stderr, "input:    %s, %.0f Hz, %zu channel%s, %.2f s (%zu samples per channel)\n",
               rec.format.c_str(), rec.rate, rec.channels.size(),
               rec.channels.size() == 1 ? "" : "s", rec.seconds(), rec.frames());
}

void reportWork(const Settings& settings, const Report& report, std::size_t samples) {
  if (report.channelScores.size() > 1) {
    std::fprintf(stderr, "channels: tape-band score");
    for (std::size_t c = 0; c < report.channelScores.size(); ++c) {
      std::fprintf(stderr, "%s %zu: %.1f dB", c == 0 ? "" : ",", c + 1, report.channelScores[c]);
    }
    std::fputc('\n', stderr);
  }
  std::fprintf(stderr, "took:     %s; DC offset %.4f of full scale removed\n",
               report.channelTaken.c_str(), report.dcOffset);
  if (lowPassHzOf(settings) > 0) {
    std::fprintf(stderr, "filter:   Gaussian low-pass, -3 dB at %.0f Hz\n", lowPassHzOf(settings));
  } else {
    std::fprintf(stderr, "filter:   none\n");
  }
  std::fprintf(stderr,
               "level:    typical peak swing %.4f of full scale (%.1f dBFS); gain %.1f dB"
               " to a swing of %.0f steps\n",
               report.peakSwing, decibels(report.peakSwing), decibels(report.gain / 128),
               targetSwingOf(settings));
  if (settings.rebuild) {
    std::fprintf(stderr, "rebuilt:  %zu edges found; a clean wave drawn through them\n",
                 report.transitions);
    if (report.cellLength > 0) {
      std::fprintf(stderr, "speed:    bit cells of %.2f samples", report.cellLength);
      if (report.timeScale != 1) {
        std::fprintf(stderr, "; time stretched by %.4f to cells of 32", report.timeScale);
      }
      std::fputc('\n', stderr);
    }
  }
  std::fprintf(stderr, "output:   8-bit unsigned mono, 44100 Hz, %.2f s", samples / 44100.0);
  if (report.clipped > 0) std::fprintf(stderr, "; %zu samples clipped", report.clipped);
  std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  ddv::CommandLine line(kProgram, usageText());
  addOptions(line, options);
  if (!line.parse(argc, argv)) return line.exitStatus();
  try {
    // Opened first: an output that cannot be written is refused before the long work.
    ddv::OutputFile out(options.output, ddv::Dash::StandardOutput);
    Progress progress(!options.quiet && isatty(STDERR_FILENO));
    Recording rec = readRecording(options.input, progress);
    progress.finish();
    if (!options.quiet) reportInput(rec);
    Report report;
    const std::vector<std::uint8_t> samples =
        prepare(std::move(rec), options.settings, report, progress);
    writeWav(out, samples);
    out.commit();
    progress.finish();
    if (!options.quiet) {
      reportWork(options.settings, report, samples.size());
      std::fprintf(stderr, "written:  %s\n", ddv::visibleText(options.output).c_str());
    }
  } catch (const PrepError& e) {
    ddv::printMessage(kProgram, "", e.what());
    return kExitFailed;
  } catch (const ddv::OutputError& e) {
    ddv::printMessage(kProgram, e.path(), e.reason());
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    ddv::printMessage(kProgram, options.input, "not enough memory for this recording");
    return kExitFailed;
  }
  return 0;
}
