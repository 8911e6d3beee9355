#pragma once
// The deck's health as a take shows it, from what the readings already hold: how fast the
// tape ran (bit cells a second, against the nominal 1379), how that speed drifted along the
// take, how it wavered from copy to copy (wow: each copy's speed against the copies around
// it) and from byte to byte within a copy (flutter, rescue/signal_keeper.h), the tape
// signal's level, the channel or mix prep took, and which way the tape's signal first went.
//
// A copy is 528 cells from the start of its data mark to the end of its check byte; its
// place is in the take's own samples (a prepared reading's mapped back through prep's time
// map), so its length gives the tape's speed there. Only copies that pass are measured.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rescue/evidence.h"
#include "rescue/side.h"

namespace ddv::rescue {

struct SpeedPoint {
  double seconds = 0;  // of the take
  double cellsPerSecond = 0;
};

struct Speed {
  double cellsPerSecond = 0;  // the middle one of the copies'
  double offNominal = 0;      // percent: -3 when the tape ran 3 % slow
  // Percent, RMS: each copy's speed against the middle one of the copies around it; none
  // with fewer than kWowCopies copies.
  std::optional<double> wow;
  int copies = 0;  // that passed, measured
};

struct DeckHealth {
  std::optional<Speed> speed;     // none when no copy passed
  std::vector<SpeedPoint> drift;  // along the take, at most kDriftPoints
  std::optional<double> flutter;  // percent, RMS, byte to byte within the copies that passed
  std::optional<double> levelDb;  // the tape signal's peak level, dB of full scale
  std::string channel;            // as prep took it: "channel 1", "mix"; empty when unknown
  int polarity = 0;               // +1 the tape's signal begins with a rise, -1 a fall
};

inline constexpr int kDriftPoints = 48;
inline constexpr int kWowCopies = 9;
// A drift along the take worth telling: its lowest and highest speed this share apart.
inline constexpr double kDriftWorthTelling = 0.003;

// Of take `take`, from its readings: the speed from the one that passed most copies, the
// level, channel and polarity from its prepared reading.
DeckHealth deckOfTake(const std::vector<Reading>& readings, int take);

// The speed of a tape file where take `take` holds it, from its pieces of that take; none
// when no copy of it passed there.
std::optional<Speed> speedOfFile(const SideFile& file, int take);

// The file's peak level on the take, from the take's prepared reading's level over the span.
std::optional<double> levelOfFile(const std::vector<Reading>& readings, const FileInTake& in);

// "1337.7 bit cells a second, 3.0 % slow" ("..., at the nominal speed" within 0.05 %).
std::string speedText(const Speed& speed);
// "3.0 % slow", "0.4 % fast", "nominal".
std::string offNominalText(const Speed& speed);
// "rise first", "fall first"; empty when unknown.
std::string polarityText(int polarity);
// The lowest and highest speed along the take, cells a second; none without a drift.
std::optional<std::pair<double, double>> driftRange(const DeckHealth& deck);

}  // namespace ddv::rescue
