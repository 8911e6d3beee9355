#pragma once
// The close view of a copy that failed its check, as the page draws it: the signal its
// reading's converter read, in rows of eight bytes, each bit in its cell (the window the
// demodulator decided it in) with the bit taken under it and a mark where it was decided
// unclearly, each byte in hex above its cells, those where the record's copies disagree
// marked behind them (more strongly where this one differs from the bytes saved), and a
// break in the take's signal where one lies.

#include <string>

#include "rescue/side_view.h"

namespace ddv::rescue {

// The view as inline SVG, for `record` (its bytes as written, where its copies disagree).
std::string closeViewSvg(const ViewSignal& view, const ViewRecord& record);

}  // namespace ddv::rescue
