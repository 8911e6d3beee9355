#pragma once
// The JSON report: what was read, how the record count and every record were decided,
// and where each record's value came from. docs/rescue.md describes every field, and
// docs/rescue.schema.json is its schema.

#include <nlohmann/json.hpp>

#include "rescue/outcome.h"

namespace ddv::rescue {

nlohmann::ordered_json reportJson(const Settings& settings, const Outcome& outcome);

// Writes the report (indented, with a final line end) through the output-file module;
// "-" is standard output. Throws OutputError.
void writeReport(const std::string& path, const nlohmann::ordered_json& report);

}  // namespace ddv::rescue
