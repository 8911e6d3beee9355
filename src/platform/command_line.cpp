/*
 * Turns a program's registered options into a getopt_long table, runs an option's handler as it is
 * met, and hands the remaining words to the operand handler. flag(), value() and takeOperands()
 * come before parse(), since read() builds the table from what is registered by then. Handlers and
 * value readers refuse input by throwing UsageError; parse() catches it, prints it through
 * printMessage() and keeps the exit status for the caller. Options are handled in command-line
 * order, so the handlers of those before a bad one have already run.
 */
#include "platform/command_line.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/visible_text.h"

namespace ddv {
namespace {

// getopt_long's codes for options without a short letter start above every char.
constexpr int kLongOnly = 256;
// Just below kLongOnly, so these two cannot collide with a registered option, whose code is
// kLongOnly plus its index.
constexpr int kHelp = kLongOnly - 1;
constexpr int kVersion = kLongOnly - 2;

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string asText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string_view suiteVersion() { return DDV_VERSION; }

void printMessage(std::string_view program, std::string_view name, std::string_view reason) {
  std::string line = visibleText(program) + ": ";
  if (!name.empty()) line += visibleText(name) + ": ";
  line += visibleText(reason) + "\n";
  std::fputs(line.c_str(), stderr);
}

// The base is initialised before the members, so the message is made from the strings before they
// are moved away.
UsageError::UsageError(std::string concerned, std::string why)
    : std::runtime_error(concerned.empty() ? why : concerned + ": " + why),
      name(std::move(concerned)),
      reason(std::move(why)) {}

// The whole text must be the number: from_chars has to stop exactly at its end, so "12x", " 12",
// "+12" and an empty text are refused, as is a value too large for long long. Both bounds are
// allowed values.
long long wholeNumber(std::string_view text, long long low, long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError("wants a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

double decimalNumber(std::string_view text, double low, double high) {
  // from_chars takes no leading '+'; a speed of "+5" is a natural way to write one.
  const std::string_view digits = !text.empty() && text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars also reads "inf" and "nan", so isfinite is needed: a nan would pass the range test
  // below, where both comparisons are false.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      !std::isfinite(value)) {
    throw UsageError("wants a number, not " + quoted(text));
  }
  if (value < low || value > high) {
    throw UsageError("wants a number from " + asText(low) + " to " + asText(high) + ", not " +
                     quoted(text));
  }
  return value;
}

std::vector<std::string> commaList(std::string_view text, std::size_t least, std::size_t most) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // After the last comma the count runs past the end, and substr cuts it short. Empty parts are
    // kept: "1,,3" gives three parts, an empty text gives one.
    parts.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < least || parts.size() > most) {
    const std::string count = least == most ? std::to_string(least)
                                            : std::to_string(least) + " to " + std::to_string(most);
    throw UsageError("wants " + count + " values separated by commas, not " + quoted(text));
  }
  return parts;
}

CommandLine::CommandLine(std::string program, std::string help)
    : program_(std::move(program)), help_(std::move(help)) {}

void CommandLine::flag(std::string name, char shortName, std::function<void()> seen) {
  options_.push_back({std::move(name), shortName, false,
                      [seen = std::move(seen)](const std::string&) { seen(); }});
}

void CommandLine::value(std::string name, char shortName,
                        std::function<void(const std::string&)> seen) {
  options_.push_back({std::move(name), shortName, true, std::move(seen)});
}

void CommandLine::takeOperands(std::function<void(const std::vector<std::string>&)> take) {
  takeOperands_ = std::move(take);
}

void CommandLine::read(int argc, char** argv) {
  std::vector<option> table;
  // ':' first: a missing value is reported as ':' rather than '?', and getopt prints nothing.
  std::string shortLetters = ":h";
  for (std::size_t k = 0; k < options_.size(); ++k) {
    const Option& o = options_[k];
    // The entry borrows the name's characters from options_, which must stay unchanged until the
    // reading ends. The code carries the index: the third option gets 258, turned back into 2
    // below.
    table.push_back({o.name.c_str(), o.takesValue ? required_argument : no_argument, nullptr,
                     kLongOnly + static_cast<int>(k)});
    if (o.shortName != 0) {
      shortLetters += o.shortName;
      if (o.takesValue) shortLetters += ':';
    }
  }
  table.push_back({"help", no_argument, nullptr, kHelp});
  table.push_back({"version", no_argument, nullptr, kVersion});
  table.push_back({nullptr, 0, nullptr, 0});

  operands_.clear();
  helpAsked_ = versionAsked_ = false;
  opterr = 0;
  optind = 0;  // 0 rather than 1: getopt starts afresh, also on a second parse in one process
  for (;;) {
    const int c = getopt_long(argc, argv, shortLetters.c_str(), table.data(), nullptr);
    if (c == -1) break;
    if (c == 'h' || c == kHelp) {
      helpAsked_ = true;
      continue;
    }
    if (c == kVersion) {
      versionAsked_ = true;
      continue;
    }
    // The word getopt stopped at, as the user wrote it (without any "=value").
    std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
    if (const std::size_t equals = given.find('=');
        given.rfind("--", 0) == 0 && equals != std::string::npos)
      given.resize(equals);
    if (c == ':') throw UsageError(given, "needs a value");
    if (c == '?') {
      // optopt holds the refused letter, so "-xq" with only x known is reported as "-q".
      if (optopt != 0 && optopt < kLongOnly && given.rfind("--", 0) != 0)
        given = std::string("-") + static_cast<char>(optopt);
      throw UsageError(given, "no such option");
    }
    const Option* o = nullptr;
    if (c >= kLongOnly) {
      o = &options_[static_cast<std::size_t>(c - kLongOnly)];
    } else {
      for (const Option& candidate : options_)
        if (candidate.shortName == c) o = &candidate;
    }
    if (o == nullptr) throw UsageError(given, "no such option");
    try {
      o->seen(o->takesValue ? std::string(optarg) : std::string());
    } catch (UsageError& e) {
      // The value readers leave the name empty; the long form is filled in here, even when the
      // user typed the short letter.
      if (e.name.empty()) throw UsageError("--" + o->name, e.reason);
      throw;
    }
  }
  // By default getopt_long has moved the words that are not options to the end of argv by now, so
  // the operands start at optind.
  operands_.assign(argv + optind, argv + argc);
  if (takeOperands_ && !helpAsked_ && !versionAsked_) takeOperands_(operands_);
}

bool CommandLine::parse(int argc, char** argv) {
  try {
    read(argc, argv);
  } catch (const UsageError& e) {
    // A usage error wins over --help: "--help --bogus" ends here and prints no help text.
    exitStatus_ = usageError(e.name, e.reason);
    return false;
  }
  if (helpAsked_) {
    std::fputs(help_.c_str(), stdout);
    exitStatus_ = 0;
    return false;
  }
  if (versionAsked_) {
    // %s needs a terminating zero, which a string_view does not promise, hence the std::string.
    std::printf("%s %s\n", program_.c_str(), std::string(suiteVersion()).c_str());
    exitStatus_ = 0;
    return false;
  }
  return true;
}

int CommandLine::usageError(std::string_view name, std::string_view reason) const {
  printMessage(program_, name,
               std::string(reason) + " (" + program_ + " --help lists the options)");
  return kExitUsage;
}

}  // namespace ddv
