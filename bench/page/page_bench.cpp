// Measures rescue's page of a big side: 45 minutes of tape holding 30 files of 50 to 105
// records, in three takes (the second starts 8 s later, the third earlier and stops 4
// minutes early), every take damaged so that every reading was made and every copy is
// named by seven readings, each take's deck measured; 20 records are not verified, each with the
// close view of two copies that failed (the signal a prepared reading gives, 32 samples a cell).
// The page's size (at most 3 MB) and, in Debian's headless chromium, side by side with a page of
// nothing, best of three each: the wall time of a screenshot (the browser started, the page read,
// laid out and painted) and the time the page itself takes from its first byte to its layout, as a
// copy of it with a small script reports (the page's own cost at most a second).

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "programs.h"
#include "rescue/html_page.h"

namespace {

using namespace ddv::rescue;

constexpr double kSideSeconds = 45 * 60;
constexpr int kFiles = 30;
constexpr double kCopySeconds = 0.4351;  // a data mark, 64 bytes, the check byte and a gap
constexpr double kLeaderSeconds = 4.5;
const char* const kReadings =
    "prepared, left channel, right channel, mix, no rebuild, low-pass 1000 Hz, low-pass 2000 Hz";

// Where each take starts on the tape, and where it stops.
constexpr double kTakeStart[] = {0, 8, -3};
// Every so many records one is not verified: 20 of the side's 2465.
constexpr int kDamagedEvery = 123;
constexpr Speed kSpeed{1351.4, -2.0, 0.31, 4930};

// A copy's signal as a prepared reading gives it: its bits (the data mark, then bytes of its
// own) in cells of 32 samples, flats at +-90 that change at each cell's start and, for a 1,
// in its middle, each edge a ramp of 6 samples as prep's rebuilt edges are.
CopySignal signalOf(int seed) {
  CopySignal signal;
  signal.rate = 44100;
  int level = -90;
  int from = -90;
  int ramp = 6;
  for (int b = 0; b < 8 * 66; ++b) {
    const bool one = b < 8 || ((b * 131 + seed * 17) >> 3) % 3 == 0;
    signal.bits.push_back(
        {b * 32, b * 32 + 31, static_cast<std::uint8_t>((b * 37 + seed) % 256), one});
    for (int s = 0; s < 32; ++s) {
      if (s == 0 || (one && s == 16)) {
        from = level;
        level = -level;
        ramp = 0;
      }
      const int v = ramp < 6 ? from + (level - from) * (ramp + 1) / 6 : level;
      ++ramp;
      signal.samples.push_back(static_cast<std::uint8_t>(128 + v));
    }
  }
  return signal;
}

SideView bigSide() {
  SideView view;
  view.title = "take1.wav, take2.wav, take3.wav \u2192 side/";
  view.runDate = "2026-03-02T10:00:00+01:00";
  view.commandLine = "deduvidiro-rescue take1.wav take2.wav take3.wav -o side/ --html side.html";
  for (int t = 0; t < 3; ++t) {
    ViewTake take;
    take.name = "take" + std::to_string(t + 1) + ".wav";
    take.seconds = kSideSeconds - kTakeStart[t] - (t == 2 ? 240 : 0);
    take.secondsPerPeak = take.seconds / 4096;
    take.peaks.assign(4096, 0.02f);
    take.readings = {"prepared",   "left channel",     "right channel",   "mix",
                     "no rebuild", "low-pass 1000 Hz", "low-pass 2000 Hz"};
    // A deck that runs 2 % slow and drifts, as the drift curve is drawn at its fullest.
    take.read = true;
    take.deck.speed = kSpeed;
    for (int p = 0; p < kDriftPoints; ++p) {
      take.deck.drift.push_back({take.seconds * (p + 0.5) / kDriftPoints,
                                 kSpeed.cellsPerSecond * (1 + 0.004 * std::sin(p * 0.7))});
    }
    take.deck.flutter = 0.21;
    take.deck.levelDb = -4.4;
    take.deck.channel = "mix";
    take.deck.polarity = 1;
    take.size = 480'000'000;
    take.sha256 = std::string(64, 'a');
    take.provenance.date = "2026-03-01T14:05:09+01:00";
    view.takes.push_back(take);
  }
  // The files, and gaps that fill the rest of the side: about 18 s each, from 8 to 28.
  auto recordsOf = [](int f) { return 50 + (f * 37) % 56; };
  double filled = 0;
  for (int f = 1; f <= kFiles; ++f) filled += kLeaderSeconds + recordsOf(f) * 2 * kCopySeconds;
  const double gap = (kSideSeconds - 10 - filled) / kFiles;
  double at = 5;  // on the tape
  int number = 0;
  for (int f = 1; f <= kFiles; ++f) {
    ViewFile file;
    file.number = f;
    file.output = "side/side" + std::to_string(100 + f).substr(1);
    const int records = recordsOf(f);
    file.count = records;
    file.countSource = CountSource::kAgreed;
    const double start = at, end = at + kLeaderSeconds + records * 2 * kCopySeconds;
    for (int t = 0; t < 3; ++t) {
      ViewTake& take = view.takes[static_cast<std::size_t>(t)];
      const double shift = kTakeStart[t];
      if (end - shift > take.seconds) continue;
      file.places.push_back({t, start - shift, end - shift, true, kSpeed, -4.6, {}});
      take.tape.emplace_back(start - shift, end - shift);
      for (std::size_t p = 0; p < take.peaks.size(); ++p) {
        const double s = static_cast<double>(p) * take.secondsPerPeak;
        if (s >= start - shift && s <= end - shift) take.peaks[p] = 0.6f;
      }
    }
    for (int r = 1; r <= records; ++r) {
      ++number;
      ViewRecord record;
      record.number = r;
      const int damaged = number % kDamagedEvery == 0 ? number / kDamagedEvery : 0;
      record.status = damaged == 0       ? Status::kVerified
                      : damaged % 7 == 0 ? Status::kMissing
                      : damaged % 5 == 0 ? Status::kConflict
                                         : Status::kUnverified;
      const double copyAt = start + kLeaderSeconds + (r - 1) * 2 * kCopySeconds;
      if (record.status == Status::kMissing) {
        record.expectedTake = 0;
        record.expectedStart = copyAt;
        record.expectedEnd = copyAt + 2 * kCopySeconds;
      } else {
        for (const ViewPlace& place : file.places) {
          const double shift = kTakeStart[place.take];
          for (int c = 1; c <= 2; ++c) {
            // Places to the millisecond, as real ones are.
            const double s = copyAt - shift + (c - 1) * kCopySeconds + 0.0123;
            const std::uint8_t check = static_cast<std::uint8_t>(number * 7 + c);
            const bool fails = record.status != Status::kVerified;
            record.copies.push_back({place.take, kReadings, c, s, s + kCopySeconds - 0.05, check,
                                     static_cast<std::uint8_t>(fails ? check + 1 : check)});
          }
        }
      }
      if (record.status != Status::kVerified) {
        record.close = true;
        record.line = "record " + std::to_string(r) + ": " +
                      std::string(statusName(record.status)) +
                      ": no copy passes its check; saved the byte vote of 6 copies on 3 takes";
        for (const ViewCopy& copy : record.copies) {
          if (record.signals.size() == 2) break;
          ViewSignal shown;
          shown.take = copy.take;
          shown.reading = "prepared";
          shown.copy = copy.copy;
          shown.source = record.signals.empty();
          shown.startSeconds = copy.startSeconds;
          shown.endSeconds = copy.endSeconds;
          shown.checkRead = copy.checkRead;
          shown.checkComputed = copy.checkComputed;
          shown.signal = signalOf(number + copy.take);
          record.signals.push_back(std::move(shown));
        }
        file.lines.push_back("record " + std::to_string(r) + ": " +
                             std::string(statusName(record.status)) +
                             ": no copy passes its check; saved the byte vote of 6 copies on 3 "
                             "takes; nearest is copy 1 in take1.wav at 1234.567 to 1234.950 s "
                             "(reading: prepared), check byte read 0x12, computed 0x34");
        (record.status == Status::kMissing      ? file.summary.missing
         : record.status == Status::kUnverified ? file.summary.unverified
                                                : file.summary.conflict)++;
      } else {
        ++file.summary.verified;
      }
      file.records.push_back(std::move(record));
    }
    file.status = file.summary.verified == records ? FileStatus::kWhole : FileStatus::kIncomplete;
    view.files.push_back(std::move(file));
    at = end + gap + (f % 2 == 0 ? 10 : -10);
  }
  if (at > kSideSeconds) std::fprintf(stderr, "the side's files run past its end\n");
  view.summary = {"30 tape files: some whole, some incomplete; 30 written into side/"};
  view.exitStatus = ddv::kExitIncomplete;
  return view;
}

void writeText(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

std::vector<std::string> browserFlags() {
  std::vector<std::string> flags = {"--headless",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--hide-scrollbars",
                                    "--force-device-scale-factor=1",
                                    "--window-size=1400,1000"};
  // Chromium's sandbox cannot start as root.
  if (geteuid() == 0) flags.push_back("--no-sandbox");
  return flags;
}

std::string newProfile() {
  char name[] = "profile.XXXXXX";
  return std::string("--user-data-dir=") + (mkdtemp(name) ? name : "profile");
}

// The wall time of a screenshot of the page, best of three; negative when it failed.
double screenshotSeconds(const std::string& browser, const std::string& page) {
  double best = -1;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> args = browserFlags();
    args.push_back(newProfile());
    args.push_back("--screenshot=" + page + ".png");
    args.push_back("file://" + page);
    const double seconds = ddv::bench::timedRun(browser, args, "/dev/null", 0);
    if (seconds >= 0 && (best < 0 || seconds < best)) best = seconds;
  }
  return best;
}

// The page's own time from the start of its loading to its layout after the load event,
// in milliseconds, as a copy of it with a script reports it; best of three.
double layoutMilliseconds(const std::string& browser, const std::string& page) {
  std::ifstream in(page, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string probe =
      "<script>addEventListener('load', () => { document.body.offsetHeight; "
      "document.body.dataset.laidOut = performance.now(); });</script></body>";
  const auto end = text.rfind("</body>");
  if (end == std::string::npos) return -1;
  text.replace(end, 7, probe);
  writeText(page + ".probe.html", text);
  double best = -1;
  for (int round = 0; round < 3; ++round) {
    std::string command = browser;
    for (const std::string& flag : browserFlags()) command += " " + flag;
    command += " " + newProfile() + " --dump-dom file://" + page + ".probe.html 2>/dev/null";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return -1;
    std::string dom;
    char block[65536];
    while (const std::size_t n = std::fread(block, 1, sizeof block, pipe.get()))
      dom.append(block, n);
    const auto at = dom.find("data-laid-out=\"");
    if (at == std::string::npos) continue;
    const double ms = std::atof(dom.c_str() + at + 15);
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  const ddv::bench::WorkFolder folder("ddv-page-bench");
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return 1;
  const std::string page = std::string(here) + "/side.html";
  const std::string blank = std::string(here) + "/blank.html";
  const auto start = std::chrono::steady_clock::now();
  const std::string html = htmlPage(bigSide());
  const double making =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writeText(page, html);
  writeText(blank,
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>blank</title>"
            "</head><body><p>nothing</p></body></html>\n");
  std::printf(
      "\nrescue's page of a 45-minute side: 30 files, 3 takes, every copy seen by 7 readings, 20 "
      "records not verified (the close view of 2 copies each)\n");
  std::printf("page: %.2f MB (target at most 3 MB), made in %.3f s\n", html.size() / 1e6, making);

  const char* browser = "/usr/bin/chromium";
  if (access(browser, X_OK) != 0) {
    std::printf("no %s: the browser's timing is not measured (scripts/install-deps)\n", browser);
    return html.size() <= 3000000 ? 0 : 1;
  }
  const double blankShot = screenshotSeconds(browser, blank);
  const double pageShot = screenshotSeconds(browser, page);
  const double blankLayout = layoutMilliseconds(browser, blank);
  const double pageLayout = layoutMilliseconds(browser, page);
  if (blankShot < 0 || pageShot < 0 || blankLayout < 0 || pageLayout < 0) {
    std::fprintf(stderr, "the browser did not show the pages\n");
    return 1;
  }
  std::printf("%-40s %10s %10s\n", "headless chromium, best of 3", "blank", "the side");
  std::printf("%-40s %10.2f %10.2f  (the page's own: %.2f s)\n", "screenshot, wall seconds",
              blankShot, pageShot, pageShot - blankShot);
  std::printf("%-40s %10.0f %10.0f\n", "loaded and laid out, page milliseconds", blankLayout,
              pageLayout);
  std::printf(
      "targets: the page at most 3 MB; shown in under a second (its own screenshot time "
      "and its layout time)\n");
  return 0;
}
