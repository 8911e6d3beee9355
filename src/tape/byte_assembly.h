#pragma once

#include <string>
#include <string_view>

#include "platform/number_form.h"
#include "run/engine_host.h"
#include "run/state.h"
#include "tape/framing.h"

namespace ddv {

// Turns the eight bit characters of BITX into a byte, logs it in FIAD, hands it to the
// record framer (from the third byte on) and tells the host its digits (the "Byte" line).
template <EngineHost Host>
void ADDBYT(State& s, Host& host);

// Replaces the four bit characters in A by their hexadecimal digit; any other text
// stays as it is.
void BINARYCONV(State& s);

namespace byte_assembly {

// A and R as the two conversions of BINARYCONV leave them: R the low digit, A both.
// Returns the byte when BITX held eight bits, else -1.
int convertBits(State& s);

// Sets a short text field, in place when it already has the length (no library call).
inline void setText(std::string& field, std::string_view text) {
  if (field.size() == text.size()) {
    std::copy(text.begin(), text.end(), field.begin());
  } else {
    field.assign(text);
  }
}

}  // namespace byte_assembly

template <EngineHost Host>
void ADDBYT(State& s, Host& host) {
  using namespace byte_assembly;
  const int value = convertBits(s);
  // The framer may put an answer into A; the "Byte" line shows this byte's digits.
  const std::string digits = s.A;

  const auto slot = static_cast<std::size_t>(s.FIADBYT);
  if (slot < s.FIAD.size())
    s.FIAD[slot] = static_cast<std::uint8_t>(value >= 0 ? value : hexValue(digits));
  if (slot == 1) s.events.markFramed();  // the data mark before the record count
  if (s.FIADBYT > 2) MAKEFILE(s, host);
  setText(s.A, digits);
  s.FIADBYT += 1;
  s.BITX.clear();
  host.byteAssembled(s, digits);
}

}  // namespace ddv
