#include "screen/converter_host.h"

#include <cmath>

#include "formats/tape_format.h"
#include "platform/number_form.h"
#include "platform/program_end.h"
#include "screen/screen_map.h"
#include "screen/status_screen.h"

namespace ddv {

std::string ConverterHost::ask(State& s, Question question, std::string_view prompt) {
  settleSampleFields(s);  // the state is whole while the user decides
  const bool duringScan = question != Question::RecordingName && question != Question::Waveform;
  const std::int64_t at = duringScan ? s.I : 0;
  questions.asked(question, at);
  // The dialogue's own questions may be answered ahead; a key pressed during the scan is
  // no answer to a question that came up later.
  if (duringScan) io.discardTypeahead();
  std::string answer = io.askText(prompt);
  const Answer taken{question, answer, io.inputEnded(), at};
  questions.answered(taken);
  if (observer != nullptr) observer->answered(taken);
  return answer;
}

void ConverterHost::Shown::headerRead(const State& s) { printSizeLine(s, con); }

void ConverterHost::Shown::tooLong(const State&) {
  con.print("* Bit Data table too big. ");
  con.endLine();
}

void ConverterHost::volumeMeasured(const State& s) {
  Console& con = io.console;
  screen::place(con, screen::kVolume);
  con.print("Average Volume:");
  con.printNumber(std::floor(100.0f * s.MAXAABS));
  con.print("%");
  con.endLine();
  if (watcher != nullptr) watcher->volumeMeasured(s.MAXAABS);
}

float ConverterHost::recordCount(State& s) {
  Console& con = io.console;
  screen::place(con, screen::kStatusLine);
  con.print("record # error");
  con.printNumber(s.RECS);
  con.print(",");
  con.printNumber(s.FIAD[2]);
  // Asked with the bare prompt until the answer is a whole record count of 0 to 255.
  for (;;) {
    const std::string answer = ask(s, Question::RecordCount, "");
    if (io.inputEnded())
      endProgram(kExitNothing, "input ended at the record count question; nothing saved");
    bool complete = false;
    const double count = parseNumber(answer, &complete);
    if (complete && count >= 0 && count <= tape::kMaxRecords && count == std::floor(count)) {
      return static_cast<float>(count);
    }
  }
}

bool ConverterHost::keepBothBad(State& s) {
  Console& con = io.console;
  screen::place(con, screen::kTwoBadQuestion);
  s.A = ask(s, Question::TwoBadCopies, "Two Consecutive Bad Recs. Continue (Y/N)");
  if (s.A != "y" && s.A != "Y") {
    io.input.close();
    if (io.inputEnded())
      endProgram(kExitNothing, "input ended at the bad record question; nothing saved");
    return false;
  }
  screen::place(con, screen::kTwoBadQuestion);
  con.print(std::string(47, ' '));
  con.endLine();
  return true;
}

}  // namespace ddv
