#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exit_status.h"

// The one convention of every program of the suite: options read by getopt_long rules
// (anywhere on the line, "--opt=value" or "--opt value", "--" ends them), --help and
// --version, usage errors ending with status 64, and every message for standard error in
// the form "program: name: reason".
namespace ddv {

// The version of the suite, the same in every program and manual page.
std::string_view suiteVersion();

// Writes "program: name: reason" (or "program: reason" when name is empty) as one line on
// standard error, control characters shown as caret pairs.
void printMessage(std::string_view program, std::string_view name, std::string_view reason);

// A command line that cannot be followed. `name` is the option or operand concerned; an
// option's handler may leave it empty, the parser then names the option.
struct UsageError : std::runtime_error {
  UsageError(std::string concerned, std::string why);
  explicit UsageError(std::string why) : UsageError({}, std::move(why)) {}
  std::string name;
  std::string reason;
};

// Readers of option values, for handlers; each throws UsageError saying what it wants.
long long wholeNumber(std::string_view text, long long low, long long high);
double decimalNumber(std::string_view text, double low = -1e308, double high = 1e308);
// The comma-separated parts of a value, between `least` and `most` of them.
std::vector<std::string> commaList(std::string_view text, std::size_t least, std::size_t most);

// A program's options and what each does when seen:
//   CommandLine line("deduvidiro-synth", kHelp);
//   line.flag("raw", 0, [&] { raw = true; });
//   line.value("rate", 0, [&](const std::string& v) { rate = wholeNumber(v, 1000, 96000); });
//   line.takeOperands([&](const std::vector<std::string>& names) {
//     if (names.size() != 2) throw UsageError("give an input and an output");
//     ...
//   });
//   if (!line.parse(argc, argv)) return line.exitStatus();
class CommandLine {
 public:
  // `help` is the --help text, written as it is to standard output.
  CommandLine(std::string program, std::string help);

  // An option without a value: --name, and -s when shortName is not 0.
  void flag(std::string name, char shortName, std::function<void()> seen);
  // An option with a value: --name=VALUE or --name VALUE, and -s VALUE when shortName is not 0.
  void value(std::string name, char shortName, std::function<void(const std::string&)> seen);
  // What to do with the words after the options (files, folders), once they are read; it
  // throws UsageError when they are not what the program wants. Not run after --help or
  // --version.
  void takeOperands(std::function<void(const std::vector<std::string>&)> take);

  // Reads the command line; true when the program goes on with operands(). False when it
  // ends here with exitStatus(): 0 after --help or --version (their text on standard
  // output), 64 after a usage error (reported on standard error).
  bool parse(int argc, char** argv);
  const std::vector<std::string>& operands() const { return operands_; }
  int exitStatus() const { return exitStatus_; }

  // The reading alone, for tests: runs the handlers, throws UsageError, prints nothing.
  void read(int argc, char** argv);
  bool helpAsked() const { return helpAsked_; }
  bool versionAsked() const { return versionAsked_; }

  // Reports a usage error found after parsing (operands missing, options that clash) and
  // returns 64, the status to end with.
  int usageError(std::string_view name, std::string_view reason) const;
  const std::string& program() const { return program_; }

 private:
  struct Option {
    std::string name;
    char shortName;
    bool takesValue;
    std::function<void(const std::string&)> seen;
  };
  std::string program_;
  std::string help_;
  std::vector<Option> options_;
  std::function<void(const std::vector<std::string>&)> takeOperands_;
  std::vector<std::string> operands_;
  bool helpAsked_ = false;
  bool versionAsked_ = false;
  int exitStatus_ = 0;
};

}  // namespace ddv
