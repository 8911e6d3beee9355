#include "capture/session.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "capture/audio_input.h"
#include "capture/keyboard.h"
#include "capture/live_decoding.h"
#include "capture/live_screen.h"
#include "capture/recorder.h"
#include "capture/take_file.h"
#include "platform/data_folder.h"
#include "platform/output_file.h"
#include "platform/signals.h"

namespace ddv::capture {
namespace {

// The ring holds a minute of sound: the recorder may fall behind that long.
constexpr int kRingSeconds = 60;

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string endingText(Ending ending, const Keyboard& keys, int signal, const TakeFile& take,
                       double silence) {
  switch (ending) {
    case Ending::kSilence:
      return "stopped after " + secondsText(silence) + " s without tape signal";
    case Ending::kLimit:
      return "stopped at the longest take asked for";
    case Ending::kKey:
      return std::string("ended with ") + keys.keyName();
    case Ending::kInterrupt:
      if (signal == SIGINT) return "ended with Ctrl-C";
      return signal == SIGTERM  ? "ended by SIGTERM"
             : signal == SIGHUP ? "ended by SIGHUP"
                                : "ended by a signal";
    case Ending::kDiskFull:
      return "the disk is full (" + take.failure() + ")";
  }
  return "";
}

// What the live decoding read, for the last line.
std::string decodedText(const ScreenFacts& facts) {
  if (!facts.decodingStopped.empty())
    return "; the live decoding stopped: " + facts.decodingStopped;
  const FilesRead& files = *facts.records;
  if (files.empty()) return "; the live decoding found no tape file";
  std::string text = "; the live decoding read " + std::to_string(files.size()) +
                     (files.size() == 1 ? " tape file:" : " tape files:");
  for (std::size_t f = 0; f < files.size(); ++f) {
    text += (f == 0 ? " " : ", ") + std::to_string(files[f].read()) + " of " +
            std::to_string(files[f].count) + " records";
    if (const int bad = files[f].withVerdict(RecordRead::kBad))
      text += " (" + std::to_string(bad) + " bad in both copies)";
  }
  return text;
}

}  // namespace

ProgramEnd listDevices() {
  try {
    const std::vector<std::string> names = AudioInput::deviceNames();
    if (names.empty()) return ProgramEnd{kExitError, "no capture device found"};
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
  } catch (const CaptureError& e) {
    return ProgramEnd{kExitError, e.what()};
  } catch (const ProgramEnd& end) {
    return end;
  }
  return ProgramEnd{};
}

ProgramEnd recordTake(const Options& options) {
  try {
    installInterruptHandlers();
    SampleRing ring(static_cast<std::size_t>(options.rate) *
                    static_cast<std::size_t>(options.channels) * kRingSeconds);
    AudioInput input(options.device, options.rate, options.channels, ring);
    TakeFile take(options.output, options.format, options.rate, options.channels);
    Recorder recorder(
        {options.rate, options.channels, options.stopAfterSilence, options.maxMinutes}, ring, take);
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    LiveScreen screen(STDERR_FILENO, terminal);
    Keyboard keys(STDIN_FILENO);
    LiveDecoding decoding(installedDataFolder());
    auto facts = [&] {
      ScreenFacts f{options.output, options.rate, recorder.status(), decoding.records(),
                    decoding.stopped()};
      if (!f.decodingStopped.empty() && f.records->empty()) f.records.reset();
      return f;
    };

    input.start();
    Ending ending = Ending::kKey;
    int signal = 0;
    for (;;) {
      if (auto stop = recorder.takeWaiting()) {
        ending = *stop;
        break;
      }
      decoding.feed(recorder.decoderSamples());
      if (keys.endPressed()) {
        ending = Ending::kKey;
        break;
      }
      if (interruptRequested()) {
        signal = interruptSignal();
        ending = Ending::kInterrupt;
        break;
      }
      if (screen.due(recorder.frames() / static_cast<double>(options.rate))) screen.show(facts());
      if (recorder.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    input.stop();
    // What the sound card delivered before a key or a signal is part of the take.
    while (ending == Ending::kKey || ending == Ending::kInterrupt) {
      const std::optional<Ending> more = recorder.takeWaiting();
      if (more == Ending::kDiskFull) ending = Ending::kDiskFull;
      if (more || recorder.idle()) break;  // the take's own end comes first
    }
    take.finish();
    recorder.finish();
    decoding.feed(recorder.decoderSamples());
    decoding.finish();
    const ScreenFacts last = facts();
    screen.finish(last);
    std::string summary =
        options.output + ": " + clockText(last.status.seconds) + " recorded and kept; " +
        endingText(ending, keys, signal, take, options.stopAfterSilence) + decodedText(last);
    const int status = ending == Ending::kDiskFull       ? kExitError
                       : signal == SIGINT || signal == 0 ? kExitDone
                                                         : 128 + signal;
    return ProgramEnd{status, summary};
  } catch (const CaptureError& e) {
    return ProgramEnd{kExitError, e.what()};
  } catch (const OutputError& e) {
    return ProgramEnd{kExitError, e.path() + ": " + e.reason()};
  } catch (const ProgramEnd& end) {  // the SDL library could not be loaded
    return end;
  }
}

}  // namespace ddv::capture
