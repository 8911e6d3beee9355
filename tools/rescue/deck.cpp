/*
 * Turns the readings of a take into figures about the tape deck and words for them. Speed figures
 * come from one reading, the one with the most passing copies: its copies are timed and sorted,
 * then reduced by medians to a speed, a wow and a drift curve. Level, channel and polarity come
 * instead from the first reading of the take that holds level peaks. The per-file functions apply
 * the same helpers to a file's pieces or its span, and the text functions format the results.
 * Nothing is kept between calls.
 */
#include "rescue/deck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/tape_format.h"
#include "rescue/median.h"

namespace ddv::rescue {
namespace {

struct Measured {
  double seconds = 0;
  double cellsPerSecond = 0;
};

// The speed of every copy of `reading` that passes (a count's mark, after its leader, is
// none), in the order they lie.
std::vector<Measured> measured(const Reading& reading) {
  std::vector<Measured> copies;
  for (const CopySeen& copy : reading.copies) {
    const double samples = copy.where.endSample - copy.where.startSample;
    // Written as !(samples > 0) so that a NaN length is skipped along with zero and negative ones,
    // before the division below.
    if (!copy.passes() || copy.zerosBefore >= tape::kLeaderBits || !(samples > 0)) continue;
    // A copy is a fixed 528 cells, so its length alone gives the speed: at 44100 samples a second,
    // one of 16885 samples ran at 44100 * 528 / 16885, about 1379 cells a second.
    copies.push_back({copy.where.startSeconds, reading.sampleRate * kCopyCells / samples});
  }
  // Both users need time order: speedOf takes neighbours by index, and deckOfTake reads the ends
  // of the take from front and back and walks the copies once.
  std::sort(copies.begin(), copies.end(),
            [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  return copies;
}

int passing(const Reading& reading) {
  return static_cast<int>(std::count_if(reading.copies.begin(), reading.copies.end(),
                                        [](const CopySeen& c) { return c.passes(); }));
}

std::optional<Speed> speedOf(const std::vector<Measured>& copies) {
  if (copies.empty()) return std::nullopt;
  std::vector<double> speeds;
  for (const Measured& m : copies) speeds.push_back(m.cellsPerSecond);
  Speed speed;
  speed.cellsPerSecond = median(speeds);
  // For example 1337.7 against 1379 gives about -3.0: negative is slow.
  speed.offNominal = (speed.cellsPerSecond / tape::kCellsPerSecond - 1) * 100;
  speed.copies = static_cast<int>(copies.size());
  if (copies.size() >= static_cast<std::size_t>(kWowCopies)) {
    // Each copy against the middle one of the kWowCopies around it (a drift or another
    // file's speed is no wow).
    double squares = 0;
    const std::size_t half = kWowCopies / 2;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
      // The window keeps its full nine copies at the ends by sliding inwards: of 20 copies, number
      // 10 is set against 6 to 14, number 0 against 0 to 8 and number 19 against 11 to 19. The
      // subtraction cannot wrap, as there are at least kWowCopies here.
      const std::size_t from = std::min(i > half ? i - half : 0, speeds.size() - kWowCopies);
      const double around =
          median({speeds.begin() + static_cast<std::ptrdiff_t>(from),
                  speeds.begin() + static_cast<std::ptrdiff_t>(from + kWowCopies)});
      const double deviation = speeds[i] / around - 1;
      squares += deviation * deviation;
    }
    speed.wow = std::sqrt(squares / static_cast<double>(speeds.size())) * 100;
  }
  return speed;
}

// The result points into `readings`, so it is valid only as long as that vector is unchanged; null
// when no reading of the take has peaks.
const Reading* preparedOf(const std::vector<Reading>& readings, int take) {
  for (const Reading& reading : readings)
    if (reading.take == take && !reading.peaks.empty()) return &reading;
  return nullptr;
}

std::optional<double> decibels(std::vector<double> peaks) {
  if (peaks.empty()) return std::nullopt;
  const double level = median(std::move(peaks));
  // A median of 0 has no logarithm and gives no level; 0.5 gives about -6 dB.
  return level > 0 ? std::optional<double>(20 * std::log10(level)) : std::nullopt;
}

// The take's level peaks that lie between `from` and `to` seconds.
std::vector<double> peaksWithin(const Reading& prepared, double from, double to) {
  std::vector<double> peaks;
  for (std::size_t p = 0; p < prepared.peaks.size(); ++p) {
    // A peak is placed at the middle of its interval: with 0.1 seconds a peak, number 3 lies at
    // 0.35 s.
    const double at = (static_cast<double>(p) + 0.5) * prepared.secondsPerPeak;
    if (at >= from && at <= to) peaks.push_back(prepared.peaks[p]);
  }
  return peaks;
}

}  // namespace

DeckHealth deckOfTake(const std::vector<Reading>& readings, int take) {
  DeckHealth deck;
  const Reading* best = nullptr;
  for (const Reading& reading : readings) {
    // On a tie the earlier reading stays, since only a strictly higher count replaces it.
    if (reading.take == take && (best == nullptr || passing(reading) > passing(*best)))
      best = &reading;
  }
  if (best != nullptr) {
    const std::vector<Measured> copies = measured(*best);
    deck.speed = speedOf(copies);
    if (best->flutter) deck.flutter = *best->flutter * 100;
    if (!copies.empty()) {
      // The drift: the middle speed of the copies in each of equal stretches of the take.
      const double from = copies.front().seconds;
      const double span = std::max(1e-9, copies.back().seconds - from);
      std::size_t c = 0;
      for (int bin = 0; bin < kDriftPoints && c < copies.size(); ++bin) {
        const double end = from + span * (bin + 1) / kDriftPoints;
        std::vector<double> speeds, times;
        // `c` carries on from one bin to the next, so each copy falls in exactly one. The last bin
        // takes whatever remains, lest rounding of `end` drop the final copy. A stretch without
        // copies adds no point.
        for (; c < copies.size() && (copies[c].seconds <= end || bin == kDriftPoints - 1); ++c) {
          speeds.push_back(copies[c].cellsPerSecond);
          times.push_back(copies[c].seconds);
        }
        if (!speeds.empty()) deck.drift.push_back({median(times), median(speeds)});
      }
    }
  }
  if (const Reading* prepared = preparedOf(readings, take)) {
    deck.channel = prepared->channel;
    deck.polarity = prepared->polarity;
    std::vector<double> peaks;
    // Only peaks inside the tape stretches count, so silence before, between or after them does
    // not pull the median down.
    for (const Span& tape : prepared->tape) {
      const std::vector<double> here = peaksWithin(*prepared, tape.startSeconds, tape.endSeconds);
      peaks.insert(peaks.end(), here.begin(), here.end());
    }
    deck.levelDb = decibels(std::move(peaks));
  }
  return deck;
}

std::optional<Speed> speedOfFile(const SideFile& file, int take) {
  const Reading* best = nullptr;
  for (const Reading& piece : file.pieces) {
    if (piece.take == take && (best == nullptr || passing(piece) > passing(*best))) best = &piece;
  }
  return best != nullptr ? speedOf(measured(*best)) : std::nullopt;
}

std::optional<double> levelOfFile(const std::vector<Reading>& readings, const FileInTake& in) {
  const Reading* prepared = preparedOf(readings, in.take);
  if (prepared == nullptr) return std::nullopt;
  return decibels(peaksWithin(*prepared, in.where.startSeconds, in.where.endSeconds));
}

std::string offNominalText(const Speed& speed) {
  // Rounded before the sign is looked at, so -0.04 becomes nominal rather than "0.0 % slow", and
  // -2.96 becomes "3.0 % slow".
  const double off = std::round(speed.offNominal * 10) / 10;
  if (off == 0) return "nominal";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %% %s", std::fabs(off), off < 0 ? "slow" : "fast");
  return text;
}

std::string speedText(const Speed& speed) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f bit cells a second, ", speed.cellsPerSecond);
  const std::string off = offNominalText(speed);
  // This compares with the exact word offNominalText returns; the two must change together.
  return text + (off == "nominal" ? "at the nominal speed" : off);
}

std::string polarityText(int polarity) {
  return polarity > 0 ? "rise first" : polarity < 0 ? "fall first" : "";
}

std::optional<std::pair<double, double>> driftRange(const DeckHealth& deck) {
  // Without this, minmax_element would return end iterators, which must not be dereferenced.
  if (deck.drift.empty()) return std::nullopt;
  const auto [low, high] = std::minmax_element(
      deck.drift.begin(), deck.drift.end(),
      [](const SpeedPoint& a, const SpeedPoint& b) { return a.cellsPerSecond < b.cellsPerSecond; });
  return std::pair(low->cellsPerSecond, high->cellsPerSecond);
}

}  // namespace ddv::rescue
