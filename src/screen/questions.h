#pragma once
// The converter's questions: the dialogue's (the recording, the waveform view, the output's
// name) and the two the scan may ask its host (the record count, two bad copies), each
// asked on the screen, answered through the display and told to the run's observer.

#include <cstdint>
#include <span>
#include <string>

#include "run/record_events.h"

namespace ddv {

// The questions the program asks.
enum class Question : std::uint8_t {
  RecordingName,  // "Enter (.WAV) File to load"
  Waveform,       // "Display Wave ( Y / N )"
  RecordCount,    // the two count copies differ: the count to go on with
  TwoBadCopies,   // both copies of a record failed: go on (Y) or stop
  SaveName,       // the output file's name
};

// A question and the answer the program took (up to its first comma, leading blanks
// dropped; empty at the end of the input).
struct Answer {
  Question question = Question::RecordingName;
  std::string text;
  bool inputEnded = false;
  std::int64_t at = 0;  // the byte number of the scan when it was asked (0 before the scan)
};

// The FIAD file as it was written.
struct FileSaved {
  std::string name;
  std::span<const std::uint8_t> file;  // header and sectors; valid during the call only
};

// A listener to a conversion: the record events of its scan, and the dialogue's answers
// and save. Every method has an empty default.
class ConversionObserver : public RecordObserver {
 public:
  virtual void answered(const Answer&) {}
  virtual void saved(const FileSaved&) {}
};

// The questions asked so far, for a script that answers by question: which one is being
// asked, and whether it is the one answered last asked again at the same byte number (the
// answer was refused: a count that is no count, a name that could not be saved under).
class QuestionLog {
 public:
  Question asking() const { return asking_; }
  bool askedAgain() const { return askedAgain_; }

  void asked(Question question, std::int64_t at) {
    askedAgain_ = answers_ > 0 && question == last_.question && at == last_.at;
    asking_ = question;
  }
  void answered(const Answer& answer) {
    last_ = answer;
    ++answers_;
  }

 private:
  Question asking_ = Question::RecordingName;
  bool askedAgain_ = false;
  int answers_ = 0;
  Answer last_;
};

}  // namespace ddv
