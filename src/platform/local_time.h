#pragma once
// Now, as the user's clock gives it: for the dates a recording, a report or a bag carries.

#include <string>

namespace ddv {

// ISO 8601 local time with the zone's offset: "2026-03-01T14:05:09+01:00".
std::string localDateTime();

}  // namespace ddv
