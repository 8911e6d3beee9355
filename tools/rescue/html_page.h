#pragma once
// The side as a picture: one self-contained HTML page (CSS and SVG inline, no script, no
// other file) with the catalogue, the summary in words, a timeline per take (its level,
// the stretches prep took for tape, the tape files as bands linked to their files, breaks
// in the signal, every record copy as a mark), the deck, a grid of the records of every
// file with close views of those not verified, and the run's and the takes' provenance;
// readable at 800 px and printable. docs/rescue.md describes it.

#include <string>
#include <string_view>

#include "rescue/side_view.h"

namespace ddv::rescue {

// The timelines' width for the longest take, in CSS pixels; the others on its scale.
inline constexpr int kTimelineWidth = 1200;
// Records per row of a file's grid.
inline constexpr int kGridColumns = 32;

std::string htmlPage(const SideView& view);

// A number for SVG and data attributes: at most `decimals` places, no trailing zeros.
std::string svgNumber(double value, int decimals = 1);

// Text as it may stand in HTML, in an element or an attribute: & < > " ' as references,
// control characters as caret pairs (^[, ^G).
std::string htmlText(std::string_view text);

}  // namespace ddv::rescue
