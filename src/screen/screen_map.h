#pragma once

#include "platform/console.h"
#include "platform/pc_colours.h"

// Where everything on the status screen goes: every text's row, column and colour, and
// the waveform plot's geometry. The routines that own a text print it; this is the one
// place that says where.
namespace ddv::screen {

// A text's place, and the colour it is printed in.
struct Text {
  int row;
  int column;
  int colour;
};

// The colour the screen is in when the text is printed, set by no one: white with the
// waveform view on (entering graphics mode sets it), light grey without.
inline constexpr int kModeColour = -1;

inline constexpr const char* kTitle = "DEDUVIDIRO Version 0.4B";
inline constexpr int kTitleColour = pc::kYellow;
// The colour of every text not given one of its own.
inline constexpr int kTextColour = pc::kLightGrey;

// The opening dialogue scrolls up from the bottom of the cleared screen, its title on
// this row.
inline constexpr int kDialogueTitleRow = 22;

// The status rows above the plot.
inline constexpr Text kVersion{1, 57, kTitleColour};
inline constexpr Text kFileLine{2, 1, kModeColour};
inline constexpr Text kVolume{3, 1, kTextColour};
inline constexpr Text kByteLine{3, 26, kTextColour};
inline constexpr Text kRecordsLine{3, 41, kTextColour};
inline constexpr Text kBitLine{4, 1, kTextColour};
inline constexpr Text kStatusLine{5, 1, kTextColour};    // the scan's start, the record-count error
inline constexpr Text kStatusPhrase{5, 9, kTextColour};  // STAT, inside the status line
inline constexpr Text kVerdict{5, 35, kTextColour};      // STAT2
inline constexpr Text kProgress{6, 1, kTextColour};
inline constexpr Text kTwoBadQuestion{6, 20, kTextColour};
// The save dialogue: its heading, then the lines that follow from the cursor.
inline constexpr Text kSaveHeading{10, 1, kTitleColour};

// Moves the cursor to the text's place and, where the text has a colour of its own,
// takes that colour.
inline void place(Console& con, const Text& text) {
  con.locate(text.row, text.column);
  if (text.colour != kModeColour && text.colour != con.colour()) con.setColour(text.colour);
}

// The waveform plot (graphics only), in pixels of the 640 x 350 screen.
namespace plot {
// The area erased at every wrap and at the save step.
inline constexpr int kLeft = 0;
inline constexpr int kRight = 639;
inline constexpr int kTop = 93;
inline constexpr int kBottom = 348;
inline constexpr int kEraseColour = pc::kBlack;
// A sample of value s is drawn at row kBase - s: 255 at the top, 0 at the bottom.
inline constexpr int kBase = 348;
inline constexpr int kCentreRow = 220;  // sample value 128
inline constexpr int kTopBorderRow = 92;
inline constexpr int kBottomBorderRow = 349;
inline constexpr int kLineColour = pc::kRed;  // centre line, borders and progress bar
inline constexpr int kTraceColour = pc::kGreen;
inline constexpr int kMarkColour = pc::kCyan;  // the cell-boundary mark of a decided bit
// The progress frame, and the bar inside it that grows one pixel a step from column 1.
inline constexpr int kFrameLeft = 0;
inline constexpr int kFrameTop = 85;
inline constexpr int kFrameRight = 101;
inline constexpr int kFrameBottom = 90;
inline constexpr int kFrameColour = pc::kBlue;
inline constexpr int kBarLeft = 1;
inline constexpr int kBarTop = 86;
inline constexpr int kBarBottom = 89;
}  // namespace plot

}  // namespace ddv::screen
