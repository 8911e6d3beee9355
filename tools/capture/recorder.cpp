/*
 * Drives the take from the ring to its end. takeWaiting pops one block, and process hands each
 * part of it to the file, the meter, the rhythm detector and the converter in turn. frames_ is the
 * take's clock: the limit, the tenths and the displayed seconds derive from it.
 */
#include "capture/recorder.h"

#include <algorithm>
#include <cmath>

namespace ddv::capture {
bool levelLow(const TakeStatus& status) {
  return status.recentPeakDb < kLowLevelDb && status.recentPeakDb > kSomethingPlaysDb;
}

Recorder::Recorder(const Settings& settings, SampleRing& ring, TakeFile& take)
    : settings_(settings),
      ring_(ring),
      take_(take),
      meter_(settings.rate, settings.channels),
      rhythm_(settings.rate, settings.channels),
      feed_(settings.rate, settings.channels),
      block_(static_cast<std::size_t>(std::max(settings.rate / 10, 1) * settings.channels)) {
  if (settings.maxMinutes > 0) {
    // Counted in 64 bits: a day at 192000 Hz is 16,588,800,000 frames.
    limitFrames_ =
        static_cast<std::uint64_t>(std::llround(settings.maxMinutes * 60 * settings.rate));
  }
}

std::optional<Ending> Recorder::takeWaiting() {
  // Whole frames only: the sound system delivers whole frames, so the rest follows.
  const auto channels = static_cast<std::size_t>(settings_.channels);
  const std::size_t waiting = ring_.filled();
  // With 4411 stereo samples waiting, 4410 are taken and the odd one stays in the ring.
  const std::size_t n = std::min(waiting - waiting % channels, block_.size());
  idle_ = n == 0;
  if (n == 0) return std::nullopt;
  ring_.pop(block_.data(), n);
  return process(block_.data(), n / channels);
}

std::optional<Ending> Recorder::process(const std::int16_t* samples, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(settings_.channels);
  std::optional<Ending> ending;
  // With a limit of 1000 and 900 frames taken, a block of 441 is cut to 100. Silence or a failed
  // write within those 100 still decides the ending.
  if (limitFrames_ > 0 && frames_ + frames >= limitFrames_) {
    frames = static_cast<std::size_t>(limitFrames_ - frames_);
    ending = Ending::kLimit;
  }
  // Silence is judged a tenth of a second at a time, so a block is taken in tenths and the
  // take ends at the tenth that completes the silence.
  const auto tenth = static_cast<std::size_t>(std::max(settings_.rate / 10, 1));
  // Parts end on tenths of the take, not of the block: at 44100 Hz and 1000 frames taken, 4410
  // more split into 3410 and 1000.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n =
        std::min(frames - done, tenth - static_cast<std::size_t>(frames_ % tenth));
    const std::int16_t* part = samples + done * channels;
    if (!take_.write(part, n)) {
      frames_ = take_.framesWritten();
      return Ending::kDiskFull;
    }
    meter_.add(part, n);
    rhythm_.add(part, n);
    feed_.convert(part, n, decoderSamples_);
    frames_ += n;
    done += n;
    // Without signalHeard() the quiet before the tape starts would end the take, as it counts as
    // time without signal.
    if (settings_.stopAfterSilence > 0 && rhythm_.signalHeard() &&
        rhythm_.secondsWithoutSignal() >= settings_.stopAfterSilence) {
      return Ending::kSilence;
    }
  }
  return ending;
}

// Not const: endStretch() restarts the levels, so a second caller would shorten the first one's
// stretch.
TakeStatus Recorder::status() {
  TakeStatus s;
  s.seconds = static_cast<double>(frames_) / settings_.rate;
  s.levels = meter_.endStretch();
  s.recentPeakDb = meter_.recentPeakDb();
  s.clipped = meter_.clipped();
  s.clippingNow = meter_.clippedRecently();
  s.signalNow = rhythm_.signalNow();
  s.signalHeard = rhythm_.signalHeard();
  s.secondsWithoutSignal = rhythm_.secondsWithoutSignal();
  s.stopAfterSilence = settings_.stopAfterSilence;
  return s;
}

}  // namespace ddv::capture
