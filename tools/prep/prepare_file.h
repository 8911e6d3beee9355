#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/progress.h"
#include "prep/analysis.h"
#include "prep/recording.h"
#include "prep/report.h"
#include "prep/settings.h"
#include "prep/streaming_preparer.h"

namespace ddv::prep {

// Where the prepared samples go, block by block (nowhere for --analyse).
using SampleSink = std::function<void(const std::uint8_t* samples, std::size_t count)>;

// The whole preparation of a recording file in two passes, in bounded memory: measure
// the take (each candidate signal's rhythm, level, hum), then prepare the chosen signal
// as planned, block by block into `sink`. Throws PrepError when the recording cannot be
// read, holds no signal, or the named channel does not exist; with `keepBeforeDamage` a
// take that cannot be read past some point is prepared up to it (Report::damage says so).
Report prepareFile(const std::string& path, const Settings& settings, const SampleSink& sink,
                   Progress& progress, bool keepBeforeDamage = false);

// The same for a recording in memory.
std::vector<std::uint8_t> prepare(const Recording& rec, const Settings& settings, Report& report,
                                  Progress& progress);

}  // namespace ddv::prep
