#pragma once
// The JSON report: what was read, how the record count and every record were decided,
// and where each record's value came from. docs/rescue.md describes every field, and
// docs/rescue.schema.json is its schema.

#include <nlohmann/json.hpp>

#include "rescue/outcome.h"

namespace ddv::rescue {

nlohmann::ordered_json reportJson(const Settings& settings, const Outcome& outcome);

// The report as written: indented, with a final line end.
std::string reportText(const nlohmann::ordered_json& report);

}  // namespace ddv::rescue
