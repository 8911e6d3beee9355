#pragma once

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace ddv::capture {

// The take's file kind, chosen by the name's extension.
enum class TakeFormat { kWav, kFlac };

struct Options {
  std::string output;
  TakeFormat format = TakeFormat::kWav;
  std::string device;  // empty: the system's default capture device
  bool listDevices = false;
  int rate = 44100;  // samples per second and channel
  int channels = 2;  // 1 or 2
  // Seconds without tape signal, once it was heard; 0: never. Longer than the longest gap
  // between the files of a side (up to 30 s on real cassettes), so that a take of a side
  // never stops between two files.
  double stopAfterSilence = 40;
  double maxMinutes = 0;  // 0: no limit
  bool force = false;     // --force: OUT may replace a file that is no recording
  std::string label;      // --label: what the take is called, written into it
  std::string note;       // --note: a note written into it
  // --rescue FOLDER/ or --archive FOLDER/: the side's files (or its bag) written when the
  // take stops, by the rescue.
  std::string rescueFolder;
  bool archive = false;
  bool receiver = true;     // the rescue's second receiver may read too (--no-receiver: not)
  std::string commandLine;  // as given
};

// Registers the tool's options on `line`; each sets its part of `options` when read.
void addOptions(CommandLine& line, Options& options);

// Takes the name that follows the options, the take to write (none with --list-devices);
// throws UsageError otherwise, or when the name ends in neither .wav nor .flac.
void takeOutput(const std::vector<std::string>& names, Options& options);

// The --help text.
std::string usageText();

}  // namespace ddv::capture
