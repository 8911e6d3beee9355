/*
 * Records a take from the capture device to a file, from opening the device to the closing
 * summary, and lists the devices there are. The sound thread fills a ring; a single loop lets the
 * recorder empty it, feeds the live decoding, and looks at the device, the keys, signals and the
 * screen. Whatever ends the loop, the device is let go first, then the backlog is taken, the file
 * and the decoding are finished, and the optional rescue runs on the complete take. Results and
 * the errors caught here come back as a ProgramEnd with an exit status and a message.
 */
#include "capture/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include "capture/audio_input.h"
#include "capture/device_watch.h"
#include "capture/keyboard.h"
#include "capture/live_decoding.h"
#include "capture/live_screen.h"
#include "capture/recorder.h"
#include "capture/rescue_on_stop.h"
#include "capture/take_file.h"
#include "platform/command_line.h"
#include "platform/data_folder.h"
#include "platform/local_time.h"
#include "platform/output_file.h"
#include "platform/signals.h"
#include "platform/visible_text.h"

namespace ddv::capture {
namespace {

// The ring holds a minute of sound: the recorder may fall behind that long.
constexpr int kRingSeconds = 60;

// %g drops trailing zeros, so 40.0 reads "40" and 2.5 stays "2.5".
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string lossText(DeviceLoss loss) {
  if (loss == DeviceLoss::kClosed)
    return "the device went away: the sound system closed it (its sound server ended, or it "
           "was unplugged)";
  // The time comes from kStallTime itself, so the message follows a change of that constant.
  return "the device went away: no sound came from it for " +
         secondsText(std::chrono::duration<double>(kStallTime).count()) +
         " s while it was said to be open (its sound server hangs)";
}

// Each ending uses only its own argument: `silence` for kSilence, `keys` for kKey, `signal` for
// kInterrupt, `take` for kDiskFull and `loss` for kDeviceLost. The others may hold their initial
// values.
std::string endingText(Ending ending, const Keyboard& keys, int signal, const TakeFile& take,
                       double silence, DeviceLoss loss) {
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
    case Ending::kDeviceLost:
      return lossText(loss);
  }
  return "";
}

// What the live decoding read, for the last line.
std::string decodedText(const ScreenFacts& facts) {
  // This test must come before the dereference below: recordTake() empties `records` only when the
  // decoding has stopped, and that case returns here.
  if (!facts.decodingStopped.empty())
    return "; the live decoding stopped: " + facts.decodingStopped;
  const FilesRead& files = *facts.records;
  if (files.empty()) return "; the live decoding found no tape file";
  std::string text = "; the live decoding read " + std::to_string(files.size()) +
                     (files.size() == 1 ? " tape file:" : " tape files:");
  // Two files might read " 47 of 47 records, 12 of 20 records (1 bad in both copies)": the bad
  // ones are included in the number read.
  for (std::size_t f = 0; f < files.size(); ++f) {
    text += (f == 0 ? " " : ", ") + std::to_string(files[f].read()) + " of " +
            std::to_string(files[f].count) + " records";
    if (const int bad = files[f].withVerdict(RecordRead::BothFailed))
      text += " (" + std::to_string(bad) + " bad in both copies)";
  }
  return text;
}

// What SDL's driver listed and what it leaves out, for the line after the list.
std::string listingNote(const DeviceListing& listing) {
  // With no driver name the sentence still reads on, as "SDL's audio driver listed ...", and the
  // last branch below adds the general note.
  const std::string driver = listing.driver.empty() ? "audio" : listing.driver;
  const std::size_t n = listing.names.size();
  std::string note =
      "SDL's " + driver + " driver listed " +
      (n == 0 ? std::string("no capture device")
              : std::to_string(n) + (n == 1 ? " capture device" : " capture devices")) +
      " by name";
  if (driver == "pulseaudio" || driver == "pipewire") {
    note +=
        "; it lists the sound server's sources but no monitor of an output: record a "
        "monitor as the default source, or through a source of its own (PulseAudio's "
        "module-remap-source), which is listed";
  } else if (driver == "alsa") {
    note +=
        "; it lists the cards' devices of one kind (hw:, else sysdefault: or default:) by "
        "their descriptions, or ALSA's default alone when there is no card, and no "
        "plug-in (pulse, dsnoop, ...)";
  } else if (driver == "disk") {
    note += "; it records from the file SDL_DISKAUDIOFILEIN names";
  } else {
    note += "; what it does not list can be recorded as the system's default";
  }
  return note;
}

}  // namespace

// The names go to standard output, one per line, while the note about them travels in the
// ProgramEnd, apart from the list.
ProgramEnd listDevices() {
  try {
    const DeviceListing listing = AudioInput::listDevices();
    // The default is always there to record from, listed by name or not.
    std::printf("(the default capture device: record without --device)\n");
    for (const std::string& name : listing.names) std::printf("%s\n", visibleText(name).c_str());
    return ProgramEnd{kExitDone, listingNote(listing)};
  } catch (const CaptureError& e) {
    return ProgramEnd{kExitError, e.what()};
  } catch (const ProgramEnd& end) {
    return end;
  } catch (const std::exception& e) {
    return ProgramEnd{kExitError, e.what()};
  }
}

ProgramEnd recordTake(const Options& options) {
  try {
    // SDL is told to leave signals alone when it starts, so Ctrl-C arrives through these handlers
    // and the loop sees it as interruptRequested().
    installInterruptHandlers();
    // A take's file is finished at its start once the take ends (its length; for FLAC its
    // checksum too), which a FIFO or a pipe cannot take: refused before the device opens.
    struct stat info {};
    // A stat() that fails, as for a name that does not exist yet, passes on to the output check
    // below. stat() follows symbolic links, so a link to a FIFO is refused too.
    if (::stat(options.output.c_str(), &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
      throw OutputRefused(options.output,
                          std::string("is ") + (S_ISFIFO(info.st_mode) ? "a FIFO" : "a socket") +
                              "; a take is finished at its start once it ends, so it is recorded "
                              "into a file");
    }
    // A take is never replaced by another without --force, whatever its format.
    const std::string kind = options.format == TakeFormat::kFlac ? "a FLAC file" : "a WAV file";
    checkOutputs({},
                 {{options.output, kind, "the take",
                   [&kind](const std::string&) { return std::optional<std::string>(kind); }}},
                 options.force, Dash::Name);
    // At 44100 samples per second and 2 channels this asks for 5,292,000 samples, which the ring
    // rounds up to 8,388,608, about 95 seconds. The ring is declared before the input because the
    // device's callback writes into it: locals are destroyed in reverse order, so the input closes
    // first.
    SampleRing ring(static_cast<std::size_t>(options.rate) *
                    static_cast<std::size_t>(options.channels) * kRingSeconds);
    AudioInput input(options.device, options.rate, options.channels, ring);
    const prep::TakeTags tags{options.label, options.note, localDateTime(), input.description(),
                              std::string(kProgram) + " " + std::string(suiteVersion())};
    TakeFile take(options.output, options.format, options.rate, options.channels, tags);
    Recorder recorder(
        {options.rate, options.channels, options.stopAfterSilence, options.maxMinutes}, ring, take);
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    LiveScreen screen(STDERR_FILENO, terminal);
    Keyboard keys(STDIN_FILENO);
    LiveDecoding decoding(installedDataFolder());
    // Calls recorder.status(), which starts a new stretch of the level meters, so each call shows
    // the levels since the one before. Call it only when its result will be shown.
    auto facts = [&] {
      ScreenFacts f{options.output,     options.rate,       recorder.status(),
                    decoding.records(), decoding.stopped(), {}};
      if (!f.decodingStopped.empty() && f.records->empty()) f.records.reset();
      return f;
    };

    DeviceWatch watch;
    // Read only when the ending is kDeviceLost, and that branch sets it first.
    DeviceLoss loss = DeviceLoss::kClosed;
    input.start();
    Ending ending = Ending::kKey;
    int signal = 0;
    for (;;) {
      // One call takes a tenth of a second of sound at most, so the checks below get their turn
      // even while a backlog is being worked off.
      if (auto stop = recorder.takeWaiting()) {
        ending = *stop;
        break;
      }
      // Needs both facts: open() tells whether SDL still calls the device playing, and the
      // delivery count shows whether its thread still moves, which a hanging sound server would
      // not reveal otherwise.
      if (auto lost = watch.look(DeviceWatch::Clock::now(), input.open(), input.deliveries())) {
        loss = *lost;
        ending = Ending::kDeviceLost;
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
      // Paced by the sound recorded, not by the clock on the wall.
      if (screen.due(recorder.frames() / static_cast<double>(options.rate))) screen.show(facts());
      // Sleeps only when the ring was empty at the last look; with samples waiting, the loop goes
      // straight on to catch up.
      if (recorder.idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before the device is closed, so the time reported after a rescue includes closing, the
    // backlog and finishing the take.
    const auto stopped = std::chrono::steady_clock::now();
    // A stalled device's thread may never come back: closing it would wait for ever.
    if (ending == Ending::kDeviceLost && loss == DeviceLoss::kStalled) {
      input.abandon();
    } else {
      // Must come before the backlog is taken: once the device is closed nothing more enters the
      // ring, so the loop below has an end.
      input.stop();
    }
    // What the sound card delivered before a key, a signal or its going away is part of
    // the take.
    while (ending == Ending::kKey || ending == Ending::kInterrupt ||
           ending == Ending::kDeviceLost) {
      // Goes on block by block until the ring is empty. An ending by silence or limit found in the
      // backlog stops the loop but keeps the first reason in the message: a key press stays "ended
      // with" that key. Only a full disk replaces it.
      const std::optional<Ending> more = recorder.takeWaiting();
      if (more == Ending::kDiskFull) ending = Ending::kDiskFull;
      if (more || recorder.idle()) break;  // the take's own end comes first
    }
    // The order matters: recorder.finish() puts the converter's last samples into
    // decoderSamples(), which must be fed before the decoding is finished, and facts() comes after
    // so that it shows the final verdicts. The take must be finished before the rescue below reads
    // it.
    take.finish();
    recorder.finish();
    decoding.feed(recorder.decoderSamples());
    decoding.finish();
    ScreenFacts last = facts();
    // On a side, where among the last file's records ("in file 3 after record 11: ...").
    if (ending == Ending::kDeviceLost && last.records && !last.records->empty()) {
      last.takeEnded = whereTakeEnded(last.records->back());
      if (!last.takeEnded.empty() && last.records->size() > 1)
        last.takeEnded = "in file " + std::to_string(last.records->size()) + " " + last.takeEnded;
    }
    screen.finish(last);
    std::string summary =
        options.output + ": " + clockText(last.status.seconds) + " recorded and kept; " +
        endingText(ending, keys, signal, take, options.stopAfterSilence, loss) + decodedText(last);
    if (!last.takeEnded.empty()) summary += "; the take ended " + last.takeEnded;
    // The ending is tested before the signal, so a disk that fills while the backlog of a SIGTERM
    // is written still gives kExitError. `signal` is 0 unless an interrupt ended the loop; SIGTERM
    // (15) gives 143 and SIGHUP (1) gives 129.
    int status = ending == Ending::kDiskFull || ending == Ending::kDeviceLost ? kExitError
                 : signal == SIGINT || signal == 0                            ? kExitDone
                                                                              : 128 + signal;
    if (!options.rescueFolder.empty()) {
      const Rescued rescued =
          rescueOnStop(options, decoding, recorder.decoderTimeMap(), take.framesWritten());
      for (const std::string& line : rescued.lines) printMessage(kProgram, "", line);
      // A failed rescue has its own line already, and the summary then claims no written files.
      if (rescued.status != kExitError) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        // Rounded to tenths: 12.34 seconds reads "12.3".
        summary += "; the files written " + secondsText(std::round(seconds * 10) / 10) +
                   " s after the stop";
      }
      // The rescue's status counts only when the recording ended well; a lost device or SIGTERM
      // keeps its own status.
      if (status == kExitDone) status = rescued.status;
    }
    return ProgramEnd{status, summary};
  } catch (const CaptureError& e) {
    return ProgramEnd{kExitError, e.what()};
  } catch (const OutputRefused& e) {
    // An output refused before recording is a matter of how the program was called, hence
    // kExitUsage; a failure to write is kExitError below.
    return ProgramEnd{kExitUsage, e.what()};
  } catch (const OutputError& e) {
    return ProgramEnd{kExitError, e.path() + ": " + e.reason()};
  } catch (const ProgramEnd& end) {  // the SDL library could not be loaded
    return end;
  } catch (const std::exception& e) {
    return ProgramEnd{kExitError, e.what()};
  }
}

}  // namespace ddv::capture
