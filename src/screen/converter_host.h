#pragma once
// The converter's host of the engine (run/engine_host.h): the status screen, the waveform
// view and the dialogue. The status rows the scan rewrites at every bit are kept as the
// values they show (StatusLines); the questions are asked on the screen and answered
// through the display; the record events go to the run's observer.
//
// Its calls at every window and bit are defined here, so that the engine's routines, which
// are templates over their host, take them inline.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "run/engine_host.h"
#include "run/state.h"
#include "screen/questions.h"
#include "screen/status_lines.h"
#include "screen/waveform_view.h"
#include "wav/templates.h"

namespace ddv {

class ConverterHost {
 public:
  // The services on `display`, the installed templates in `dataFolder`.
  explicit ConverterHost(Display& display, std::filesystem::path dataFolder = {},
                         ConversionObserver* told = nullptr)
      : io(display, std::move(dataFolder)), observer(told) {}
  ConverterHost(const ConverterHost&) = delete;
  ConverterHost& operator=(const ConverterHost&) = delete;

  // The status rows as the values they show, printed when the screen is looked at; kept
  // once the scan attaches them (scanSamples), printed at once before. The rows and the
  // services are held here, first, so that what the scan reaches at every window lies at
  // fixed places from the host: no load, no pointer of its own.
  StatusLines lines;
  Platform io;
  // Told the record events and the answers, when given.
  ConversionObserver* observer;
  // Told the demodulator's decisions, when given (tests that hold the scan to its first
  // form).
  BitWatcher* watcher = nullptr;
  QuestionLog questions;
  // What loading the templates shows (GTDAT): each header's size line, and the line before
  // a template too long ends the run.
  TemplatesShown& templatesShown() { return shown_; }

  // Asks a question of the run (the prompt as Platform::askText shows it) and reports it and
  // its answer; returns the answer. The state is whole while the user decides.
  std::string ask(State& s, Question question, std::string_view prompt);

  // The engine's host.
  InputFile& input() { return io.input; }
  void poll() { io.poll(); }
  void phraseShown(const State& s) { lines.showPhrase(io.console, s.phrase); }
  void volumeMeasured(const State& s);
  bool watchesWindows() const { return watcher != nullptr; }
  void windowMatched(const MatchedWindow& window) { watcher->matched(window); }
  void bitDecided(State& s, bool one) {
    if (watcher != nullptr) {
      settleSampleFields(s);
      watcher->decided(s, one);
    }
    lines.showBit(io.console, one, s.POL, s.I, s.CHKBTH);
    if (s.GFX == 1) markCellBoundary(s, io);
  }
  void byteAssembled(const State& s, std::string_view digits) {
    lines.showByte(io.console, s.FIADBYT - 1, digits);
    lines.showVerdict(io.console, s.STAT2);
  }
  void byteFramed(const State& s) { lines.showRecords(io.console, s.RECS, s.CURRREC); }
  bool listening() const { return observer != nullptr; }
  void countRead(const CountRead& count) {
    if (observer != nullptr) observer->countRead(count);
  }
  void copyRead(const CopyRead& copy) {
    if (observer != nullptr) observer->copyRead(copy);
  }
  // "record # error" with the two copies, then the count asked until it is one (0 to 255).
  float recordCount(State& s);
  // "Two Consecutive Bad Recs. Continue (Y/N)": Y or y goes on, anything else ends the run.
  bool keepBothBad(State& s);
  void progressStep(State& s) { ddv::progressStep(s, io); }
  void sampleShown(State& s) { GFXBIT(s, io); }
  void samplesShown(State& s, const std::uint8_t* samples, std::size_t count) {
    plotSamples(s, io, samples, count);
  }

 private:
  struct Shown final : TemplatesShown {
    explicit Shown(Console& console) : con(console) {}
    void headerRead(const State& s) override;
    void tooLong(const State& s) override;
    Console& con;
  };
  Shown shown_{io.console};
};

static_assert(EngineHost<ConverterHost>);

}  // namespace ddv
