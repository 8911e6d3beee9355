/*
 * Turns one SideView, the gathered result of a rescue run, into a single HTML page with its style
 * and drawings inlined. htmlPage appends the parts in reading order: the verdict, the catalogue,
 * the legend, the timelines, the deck, then a section for each file, and last the provenance. The
 * helpers append to one output string and leave the view unchanged, so the page's order is the
 * order of the calls. Parts refer to each other by anchors: bands and catalogue rows lead to a
 * file's heading, grid cells to a record's close view, and both ends of a link must build the name
 * with the same helper. Text taken from the view, such as take names and tags, is escaped by
 * htmlText where it enters the markup, so strings already built as markup must not go through it
 * again.
 */
#include "rescue/html_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <span>

#include "platform/command_line.h"
#include "platform/output_file.h"
#include "platform/visible_text.h"
#include "rescue/close_view.h"
#include "rescue/deck.h"
#include "rescue/signal_keeper.h"
#include "rescue/text_report.h"

namespace ddv::rescue {
namespace {

// The timeline of a take, top to bottom: the file bands, the level, the copy marks, the
// tape stretches, the time axis.
constexpr int kLabelWidth = 150;  // the take's name and the rows' legend, left of its timeline
// The baseline of the take's name. Like the other heights here it is measured from the top of the
// take's own lane, as addLane moves each lane down as a group.
constexpr int kNameLine = 34;
constexpr int kBandTop = 4, kBandHeight = 20;
constexpr int kBandLabelWidth = 18;  // a band's number fits inside it from this width
// The level reaches 26 pixels either side of its middle, so it fills 28 to 80, between the bands
// (4 to 24) and the marks (84 to 96). Changing one of these rows means checking its neighbours, as
// nothing computes them from each other.
constexpr int kLevelMiddle = 54, kLevelHalf = 26;
constexpr int kMarkTop = 84, kMarkHeight = 12;
constexpr int kTapeTop = 100, kTapeHeight = 6;
constexpr int kAxisTop = 110;
// The distance from one lane's top to the next. The axis labels sit at 110 + 16 = 126, so 10
// pixels are left below them before the next lane begins.
constexpr int kLaneHeight = 136;
// A grid cell and the room between cells.
constexpr int kCell = 18, kCellPitch = 20, kGridLabelWidth = 64;

// Each status's name (its CSS class: the style gives its colours) and its letter.
struct Look {
  // Also written into data-status and shown as a word in titles, headings and the legend, so a
  // change here must be made in the style's class names too.
  const char* name;
  const char* letter;
};
// Indexed by the numeric value of Status, so the entries must stand in the order of that
// enumeration, and a new status needs its entry at the matching place. Timeline marks are also
// painted in this order, a later status over an earlier one.
constexpr Look kLooks[] = {{"verified", "V"}, {"conflict", "C"}, {"unverified", "U"},
                           {"missing", "M"},  {"combined", "S"}, {"repaired", "R"}};
const Look& lookOf(Status status) { return kLooks[static_cast<int>(status)]; }

// Goes unescaped into the page's style element. Each status has both a fill, for the cells of the
// grid, and a background, for the lettered keys in HTML; the marks on a timeline are lines, so
// they take a stroke instead. The fragment bands fill themselves from the pattern with the id
// hatch, which addTimelines defines in its drawing.
constexpr const char* kStyle = R"(
body{font:14px/1.45 sans-serif;margin:16px 20px;color:#111;background:#fff}
h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:22px 0 6px}
table{border-collapse:collapse}th,td{border:1px solid #bbb;padding:2px 7px}
th{background:#f0f0f0;text-align:left}td.n{text-align:right}
.exit{font-weight:bold}.whole{color:#1e7a33}.needs{color:#b02a2a}
.verified{fill:#2e9e44;background:#2e9e44}.conflict{fill:#e8b400;background:#e8b400}
.unverified{fill:#d43c3c;background:#d43c3c}.missing{fill:#8c8c8c;background:#8c8c8c}
.combined{fill:#2aa7c9;background:#2aa7c9}.repaired{fill:#b05cd6;background:#b05cd6}
path.combined{stroke:#2aa7c9}path.repaired{stroke:#b05cd6}
path.marks{fill:none;stroke-width:1.5}path.verified{stroke:#2e9e44}path.conflict{stroke:#e8b400}
path.unverified{stroke:#d43c3c}path.missing{stroke:#8c8c8c;stroke-dasharray:2 2}
.key{display:inline-block;width:16px;height:16px;text-align:center;font:bold 12px/16px monospace;
color:#000;margin:0 4px 0 12px;vertical-align:middle}span.missing{color:#fff}
.level{fill:#8fa8b8}.lane-bg{fill:#f7f7f7}.gap{fill:#e2e2e2}.tape{fill:#4d8f6a}
.band rect{fill:#c9daf8;stroke:#3c6ec8}.band.fragment rect{fill:url(#hatch);stroke:#9a5b00}
.band text,.cell text{font:bold 11px monospace;text-anchor:middle;dominant-baseline:central}
.axis{stroke:#777}.axis text,.lane text.name,.grid text.row{font:11px sans-serif;fill:#333;stroke:none}
.lane text.name{font-weight:bold}.cell rect{stroke:#fff}.cell text{fill:#000}
.cell.missing text{fill:#fff}.cell:hover rect{stroke:#000;stroke-width:2}
svg{display:block;margin:4px 0}svg.timelines{max-width:100%;height:auto}
.lane text.legend{font:10px sans-serif;fill:#777;text-anchor:end}.band text.beside{text-anchor:start}
a:hover .band rect{stroke-width:2}.lane path.break{stroke-width:1.5}
@media (max-width:1100px){svg.timelines .lane text{font-size:14px}}
@media (max-width:900px){svg.timelines .lane text{font-size:18px}svg.timelines .lane text.legend{font-size:13px}}
span.t{white-space:nowrap}
@media (max-width:900px){table{font-size:12px}th,td{padding:2px 4px}}code.sha256,code.command{font:12px monospace;overflow-wrap:anywhere}
section.record{border-top:1px solid #ddd;margin:12px 0;padding-top:2px}h3{font-size:14px;margin:6px 0}
figure{margin:6px 0}figcaption{font-size:12px;color:#333}svg.signal{max-width:100%;height:auto}
svg.signal text{font:10px monospace;text-anchor:middle;fill:#222}svg.signal text.row{text-anchor:start;fill:#666}
.hex text.frame{font-weight:bold}.differs{fill:#f9cccc}.cells{fill:#f8f8f8;stroke:#bbb;stroke-width:.5}
.bounds{stroke:#c4c4c4;stroke-width:.5}.wave{fill:none;stroke:#1f4e79;stroke-width:1}
.unclear{stroke:#d43c3c;stroke-width:2}.break{stroke:#a0009a;stroke-width:2;stroke-dasharray:3 2}
.values p{margin:2px 0}.values code{font:12px monospace;overflow-wrap:anywhere}.values .who{font-size:12px}
table.deck td{vertical-align:middle}svg.drift{margin:0}.drift .line{fill:none;stroke:#1f4e79;stroke-width:1.5}
.drift .nominal{stroke:#2e9e44;stroke-dasharray:3 2}.drift .middle{stroke:#bbb}.drift text{font:9px sans-serif;fill:#555}
mark{background:#f9cccc;color:inherit}mark.disputed{background:#fdf0b8}.disputed{fill:#fdf0b8}
@media print{body{margin:0;font-size:11px}*{print-color-adjust:exact;-webkit-print-color-adjust:exact}
h2,h3{break-after:avoid}section.file{break-inside:avoid}figure,tr,svg{break-inside:avoid}
a{color:inherit;text-decoration:none}}
)";

// Pads to two digits: 7 gives "07", 123 stays "123". The anchors use this form as well, so a link
// to a file and the heading it leads to must both take the number from here.
std::string fileLabel(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

// A record's number counted from its file's end (1: the last).
int fromEnd(const ViewFile& file, int number) {
  return numberFromEnd(static_cast<int>(file.records.size()), number);
}

// The anchor of a record's close view.
std::string recordId(const ViewFile& file, const ViewRecord& record) {
  // File 7, record 12 gives "f07r12". The letter between the numbers keeps them apart. The grid's
  // link and the close view's section both call this, which is what makes the link land.
  return "f" + fileLabel(file.number) + "r" + std::to_string(record.number);
}

// Where each take's timeline starts and how many pixels a second is: every take on one
// scale, each shifted so that a file it shares with the take that holds the most files
// starts where it does there.
struct Scale {
  // In pixels of the whole drawing, with the label column already included. Indexed like the
  // view's takes.
  std::vector<double> x0;  // per take: the x of its second 0
  double pixelsPerSecond = 1;
  // With x0 at 150 and 2 pixels a second, second 10 of the take lies at 150 + 10 * 2 = 170. Times
  // are the take's own, counted from its start; the shift between takes is already in x0.
  double x(int take, double seconds) const {
    return x0[static_cast<std::size_t>(take)] + seconds * pixelsPerSecond;
  }
};

// The shift of take `t` against take `reference`: the middle one of the differences
// between the places of the copies both hold (the same file, record and copy); failing
// those, between the starts of a file both hold with its count, or else its ends.
double shiftOf(const SideView& view, int t, int reference) {
  // Each difference is what must be added to a time in take `t` to get the time in the reference:
  // a copy at 12 s there and at 10 s here gives 2.
  std::vector<double> differences;
  for (const ViewFile& file : view.files) {
    for (const ViewRecord& record : file.records) {
      for (const ViewCopy& there : record.copies) {
        if (there.take != reference) continue;
        for (const ViewCopy& here : record.copies) {
          if (here.take == t && here.copy == there.copy) {
            differences.push_back(there.startSeconds - here.startSeconds);
            // One partner is enough for each copy of the reference; going on could count the same
            // copy twice.
            break;
          }
        }
      }
    }
  }
  if (!differences.empty()) {
    // Only the middle element has to be in its place, so a full sort isn't needed. With an even
    // number of differences this is the upper of the two middle ones: of four, the third smallest.
    // Taking the middle rather than the mean keeps a few copies matched far off from pulling the
    // whole take aside.
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2,
                     differences.end());
    return differences[differences.size() / 2];
  }
  // Reached when the two takes share no copy. The first file in the view's order that both hold
  // decides. Should a take hold a file at several places, the last one listed is used, since the
  // loop lets later places overwrite earlier ones.
  for (const ViewFile& file : view.files) {
    const ViewPlace* here = nullptr;
    const ViewPlace* there = nullptr;
    for (const ViewPlace& place : file.places) {
      if (place.take == t) here = &place;
      if (place.take == reference) there = &place;
    }
    if (here == nullptr || there == nullptr) continue;
    // The starts are compared only when both places have their count. If either lacks it, its
    // start may lie somewhere inside the file, so the ends are lined up instead.
    return here->counted && there->counted ? there->startSeconds - here->startSeconds
                                           : there->endSeconds - here->endSeconds;
  }
  // Nothing in common: the take stays unshifted against the reference.
  return 0;
}

// Picks the reference take, finds every other take's shift against it, then moves and scales them
// all so that the earliest start falls at the left edge and the latest end at the right.
Scale scaleOf(const SideView& view) {
  const std::size_t takes = view.takes.size();
  // Counts places, so a take that holds one file at two places scores two. On a tie the earlier
  // take becomes the reference, as max_element returns the first of equal values.
  std::vector<int> held(takes, 0);
  for (const ViewFile& file : view.files)
    for (const ViewPlace& place : file.places) ++held[static_cast<std::size_t>(place.take)];
  const int reference = static_cast<int>(std::max_element(held.begin(), held.end()) - held.begin());
  std::vector<double> offset(takes, 0);
  for (std::size_t t = 0; t < takes; ++t) {
    if (static_cast<int>(t) != reference) offset[t] = shiftOf(view, static_cast<int>(t), reference);
  }
  // A shift may be negative, when a take's own times run ahead of the reference's. Taking the
  // smallest one away brings the leftmost take to the edge: shifts of 0, -3 and 5 s become 3, 0
  // and 8 s. The reference's own 0 takes part like the others.
  const double origin = takes > 0 ? *std::min_element(offset.begin(), offset.end()) : 0;
  double span = 0;
  for (std::size_t t = 0; t < takes; ++t)
    span = std::max(span, offset[t] - origin + view.takes[t].seconds);
  Scale scale;
  // The span runs from the leftmost start to the rightmost end, so the whole set fills
  // kTimelineWidth. When all takes have no length the scale falls back to 1 rather than dividing
  // by zero.
  scale.pixelsPerSecond = span > 0 ? kTimelineWidth / span : 1;
  for (std::size_t t = 0; t < takes; ++t)
    scale.x0.push_back(kLabelWidth + (offset[t] - origin) * scale.pixelsPerSecond);
  return scale;
}

// A step of the time axis that leaves room for its labels.
double tickStep(double pixelsPerSecond) {
  // The smallest step whose labels stand at least 64 pixels apart is taken. At 2 pixels a second,
  // 30 s would give 60 pixels, too little, so the step is 60 s with 120 pixels.
  for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0}) {
    if (step * pixelsPerSecond >= 64) return step;
  }
  // For scales so small that even 900 s falls short of the room wanted.
  return 1800;
}

// The take's level as a closed path around its middle line, one point per pixel column.
std::string levelPath(const ViewTake& take, const Scale& scale, int index) {
  // A take without peaks gets no path at all; the caller appends the empty string and the lane
  // simply shows no level.
  if (take.peaks.empty() || take.secondsPerPeak <= 0) return {};
  const double left = scale.x(index, 0);
  // Rounded up so that a last, partly filled column still counts, and at least 1 so that the
  // clamps below have a valid range.
  const int columns =
      std::max(1, static_cast<int>(std::ceil(take.seconds * scale.pixelsPerSecond)));
  std::vector<float> column(static_cast<std::size_t>(columns), 0.0f);
  // Spreads each peak over the columns it touches. Where several peaks fall in one column the
  // highest is kept, so a short loud moment isn't lost; where one peak is wider than a column it
  // fills several, so no holes appear.
  for (std::size_t p = 0; p < take.peaks.size(); ++p) {
    const double from = static_cast<double>(p) * take.secondsPerPeak * scale.pixelsPerSecond;
    const double to = from + take.secondsPerPeak * scale.pixelsPerSecond;
    const int first = std::clamp(static_cast<int>(from), 0, columns - 1);
    // The end is exclusive: a peak from 2.4 to 4.0 pixels covers columns 2 and 3, not 4. The lower
    // bound of the clamp makes sure that even a peak narrower than a pixel marks one column.
    const int last = std::clamp(static_cast<int>(std::ceil(to)) - 1, first, columns - 1);
    for (int c = first; c <= last; ++c) {
      float& peak = column[static_cast<std::size_t>(c)];
      peak = std::max(peak, take.peaks[p]);
    }
  }
  // The outline starts at the middle line on the left, runs along the upper edge to the right and
  // comes back along the lower edge. Each point lies at the centre of its column, hence the half
  // pixel. A peak of 1 reaches from 54 - 26 = 28 to 54 + 26 = 80.
  std::string d = "M" + svgNumber(left) + " " + std::to_string(kLevelMiddle) + "L";
  for (int c = 0; c < columns; ++c) {
    d += svgNumber(left + c + 0.5) + " " +
         svgNumber(kLevelMiddle - kLevelHalf * column[std::size_t(c)]) + " ";
  }
  for (int c = columns - 1; c >= 0; --c) {
    d += svgNumber(left + c + 0.5) + " " +
         svgNumber(kLevelMiddle + kLevelHalf * column[std::size_t(c)]) + " ";
  }
  // Overwrites the space left after the last point, so the path is closed without a trailing
  // separator. It relies on the loops above ending every point with one.
  d.back() = 'Z';
  return "<path class=\"level\" d=\"" + d + "\"/>";
}

// "copy 1 12.345–12.729 s, check byte 3a passes" or "..., check byte 3a read, 3b computed"
std::string copyText(const ViewCopy& copy) {
  return "copy " + std::to_string(copy.copy) + " " + clockText(copy.startSeconds) + "–" +
         clockText(copy.endSeconds) + ", check byte " + hexByte(copy.checkRead) +
         (copy.passes() ? " passes" : " read, " + hexByte(copy.checkComputed) + " computed");
}

// Which readings saw the copies: "every reading" when all that were made of the take did.
std::string readingsText(const ViewTake& take, const std::string& readings) {
  // The list is joined with a comma and a space in the take's order, and the comparison is of
  // plain text, so it matches only if the copy's readings were joined the same way. A take with a
  // single reading still shows that reading's name, as "every reading" would tell less.
  std::string all;
  for (const std::string& name : take.readings) all += (all.empty() ? "" : ", ") + name;
  return readings == all && take.readings.size() > 1 ? "every reading" : htmlText(readings);
}

std::string recordName(const ViewFile& file, const ViewRecord& record) {
  // The namespace must be written out: inside this unnamed namespace the plain name finds the
  // two-argument function here and hides the one it is meant to call.
  return rescue::recordName(record.number, static_cast<int>(file.records.size()), file.fromEnd);
}

// The record's number, status and every copy: a line per take, the readings that saw its
// copies named once when they are the same for all.
std::string recordTitle(const SideView& view, const ViewFile& file, const ViewRecord& record) {
  // The result goes into a title element as it is, so the take names are escaped here, and line
  // breaks are written as the character reference for a newline.
  std::string title = "File " + fileLabel(file.number) + ", " + recordName(file, record) + ": " +
                      lookOf(record.status).name;
  // Walks the copies in runs of the same take. Copies of takes 0, 0, 1 give a run from 0 to 2,
  // then one from 2 to 3. Copies of one take must therefore stand next to each other; if they were
  // scattered, the take would get several lines.
  for (std::size_t i = 0; i < record.copies.size();) {
    const ViewCopy& first = record.copies[i];
    std::size_t end = i;
    bool alike = true;
    while (end < record.copies.size() && record.copies[end].take == first.take) {
      // One copy seen by other readings than the first is enough to have the readings written
      // after each copy instead of once after the take's name.
      alike = alike && record.copies[end].readings == first.readings;
      ++end;
    }
    const ViewTake& take = view.takes[static_cast<std::size_t>(first.take)];
    title += "&#10;" + htmlText(take.name) +
             (alike ? " (" + readingsText(take, first.readings) + ")" : "") + ":";
    for (std::size_t c = i; c < end; ++c) {
      const ViewCopy& copy = record.copies[c];
      // Appended piece by piece: a C string plus a string here trips GCC 12's false
      // -Wstringop-overflow at link time.
      title += c == i ? " " : "; ";
      title += copyText(copy);
      if (!alike) title += " (" + readingsText(take, copy.readings) + ")";
    }
    i = end;
  }
  // A negative expectedTake says that no take reaches the place where the record should lie; only
  // otherwise may it be used as an index.
  if (record.copies.empty()) {
    title += record.expectedTake >= 0
                 ? "&#10;never read; it should lie at " + clockText(record.expectedStart) + "–" +
                       clockText(record.expectedEnd) + " in " +
                       htmlText(view.takes[static_cast<std::size_t>(record.expectedTake)].name)
                 : std::string("&#10;never read; no take reaches it");
  }
  if (!record.confidence.empty()) title += "&#10;" + confidenceText(record.confidence);
  return title;
}

// Draws one take's lane. SVG paints in document order, so the order of the steps matters: the
// background comes first, then the level, the gaps under the tape, the bands, the breaks across
// the level and the marks, and last the axis.
void addLane(std::string& out, const SideView& view, const Scale& scale, int index) {
  const ViewTake& take = view.takes[static_cast<std::size_t>(index)];
  const double left = scale.x(index, 0);
  const double right = scale.x(index, take.seconds);
  const double width = std::max(1.0, right - left);
  // The group moves the lane to its row, so everything inside uses the same heights for each take.
  // The data attributes allow a position to be turned back into the take's seconds, as (x - x0) /
  // scale, and carry more decimals than the drawing so that this stays accurate.
  out += "<g class=\"lane\" data-take=\"" + std::to_string(index) + "\" data-x0=\"" +
         svgNumber(left, 3) + "\" data-scale=\"" + svgNumber(scale.pixelsPerSecond, 6) +
         "\" transform=\"translate(0," + std::to_string(index * kLaneHeight) + ")\">";
  out += "<text class=\"name\" x=\"4\" y=\"" + std::to_string(kNameLine) + "\">" +
         htmlText(take.name) + "</text>";
  // What each row is, beside it.
  for (const auto& [y, words] :
       {std::pair(kBandTop + kBandHeight / 2 + 4, "files"), std::pair(kLevelMiddle + 4, "level"),
        std::pair(kMarkTop + kMarkHeight - 3, "copies"),
        std::pair(kTapeTop + kTapeHeight + 2, "tape")}) {
    out += "<text class=\"legend\" x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" +
           std::to_string(y) + "\">" + words + "</text>";
  }
  // Reaches from the top of the bands to the bottom of the tape row, 4 to 106, and leaves the axis
  // outside.
  out += "<rect class=\"lane-bg\" x=\"" + svgNumber(left) + "\" y=\"" + std::to_string(kBandTop) +
         "\" width=\"" + svgNumber(width) + "\" height=\"" +
         std::to_string(kTapeTop + kTapeHeight - kBandTop) + "\"/>";
  if (!take.sameAs.empty()) {
    out += "<text class=\"name\" x=\"" + svgNumber(left + 6) + "\" y=\"" +
           std::to_string(kLevelMiddle) + "\">the same recording as " + htmlText(take.sameAs) +
           "; read once</text>";
  }
  out += levelPath(take, scale, index);

  // The tape row: gaps in grey, prep's stretches of tape over them.
  out += "<rect class=\"gap\" x=\"" + svgNumber(left) + "\" y=\"" + std::to_string(kTapeTop) +
         "\" width=\"" + svgNumber(width) + "\" height=\"" + std::to_string(kTapeHeight) +
         "\"><title>no tape signal</title></rect>";
  for (const auto& [first, last] : take.tape) {
    out += "<rect class=\"tape\" x=\"" + svgNumber(scale.x(index, first)) + "\" y=\"" +
           std::to_string(kTapeTop) + "\" width=\"" +
           svgNumber(std::max(1.0, (last - first) * scale.pixelsPerSecond)) + "\" height=\"" +
           std::to_string(kTapeHeight) + "\"><title>tape " + clockText(first) + "\u2013" +
           clockText(last) + "</title></rect>";
  }

  // The files, as bands.
  for (const ViewFile& file : view.files) {
    for (const ViewPlace& place : file.places) {
      if (place.take != index) continue;
      // The band's start and length are scaled separately, and the length is held to at least one
      // pixel, so a very short file on a long take remains visible.
      const double x = scale.x(index, place.startSeconds);
      const double w =
          std::max(1.0, (place.endSeconds - place.startSeconds) * scale.pixelsPerSecond);
      // A place without its count is hatched even when the file as a whole is not a fragment,
      // because another take may hold the rest. The title then adds that only this place is a
      // fragment; for a file that is a fragment anyway, the status already says so.
      const bool fragment = file.status == FileStatus::kFragment || !place.counted;
      out += "<a href=\"#file" + fileLabel(file.number) + "\"><g class=\"band" +
             std::string(fragment ? " fragment" : "") + "\" data-file=\"" +
             std::to_string(file.number) + "\" data-take=\"" + std::to_string(index) +
             "\" data-start=\"" + svgNumber(place.startSeconds, 3) + "\" data-end=\"" +
             svgNumber(place.endSeconds, 3) + "\"><title>File " + fileLabel(file.number) + " (" +
             std::string(fileStatusName(file.status)) +
             (fragment && file.status != FileStatus::kFragment ? "; a fragment of it here" : "") +
             "): " + clockText(place.startSeconds) + "\u2013" + clockText(place.endSeconds) +
             " in " + htmlText(take.name) + "</title><rect x=\"" + svgNumber(x, 2) + "\" y=\"" +
             std::to_string(kBandTop) + "\" width=\"" + svgNumber(w, 2) + "\" height=\"" +
             std::to_string(kBandHeight) + "\"/>";
      // A band too narrow for its label has it beside it.
      const bool inside = w >= kBandLabelWidth;
      // A band 10 pixels wide at x 200 gets its label at 200 + 10 + 2 = 212, and the class makes
      // the text start there. From 18 pixels on, the label is centred in the band.
      out += std::string("<text") + (inside ? "" : " class=\"beside\"") + " x=\"" +
             svgNumber(inside ? x + w / 2 : x + w + 2) + "\" y=\"" +
             std::to_string(kBandTop + kBandHeight / 2) + "\">" + fileLabel(file.number) +
             "</text></g></a>";
    }
  }

  // Where the take's signal breaks within a file (a cut, a long dropout): across its level.
  for (const ViewFile& file : view.files) {
    for (const ViewPlace& place : file.places) {
      if (place.take != index) continue;
      for (const double at : place.breaks) {
        // The line starts under the bands at 24 and ends at the foot of the marks at 96, so it
        // crosses the level and the copies but leaves the file's number readable.
        out += "<path class=\"break\" data-seconds=\"" + svgNumber(at, 3) + "\" d=\"M" +
               svgNumber(scale.x(index, at)) + " " + std::to_string(kBandTop + kBandHeight) + "V" +
               std::to_string(kMarkTop + kMarkHeight) + "\"><title>the signal breaks at " +
               clockText(at) + " (file " + fileLabel(file.number) + ")</title></path>";
      }
    }
  }

  // Every copy as a mark, one path per status; marks on the same half pixel drawn once.
  // A missing record is marked, dashed, where it should lie.
  for (int s = 0; s < static_cast<int>(std::size(kLooks)); ++s) {
    // Positions already drawn, in half pixels: x 200.2 gives 400 and 200.3 gives 401, so both are
    // drawn, while 200.1 and 200.2 share one mark. This keeps the page small on long takes. The
    // set is new for each status, so a failing copy isn't swallowed by a verified one at the same
    // spot.
    std::set<int> halves;
    std::string d;
    auto mark = [&](double seconds) {
      const double x = scale.x(index, seconds);
      if (!halves.insert(static_cast<int>(std::lround(x * 2))).second) return;
      d += "M" + svgNumber(x) + " " + std::to_string(kMarkTop) + "v" + std::to_string(kMarkHeight);
    };
    for (const ViewFile& file : view.files) {
      for (const ViewRecord& record : file.records) {
        if (static_cast<int>(record.status) != s) continue;
        for (const ViewCopy& copy : record.copies)
          if (copy.take == index) mark(copy.startSeconds);
        // Only a record without copies is placed by expectation, and only in the lane of the take
        // it is expected on. An expectedTake below zero matches no lane, so such a record has no
        // mark.
        if (record.copies.empty() && record.expectedTake == index) mark(record.expectedStart);
      }
    }
    if (!d.empty()) {
      out += "<path class=\"marks " + std::string(kLooks[s].name) + "\" d=\"" + d + "\"/>";
    }
  }

  // The time axis, in the take's own time.
  out += "<g class=\"axis\"><path d=\"M" + svgNumber(left) + " " + std::to_string(kAxisTop) + "H" +
         svgNumber(right) + "\"/>";
  const double step = tickStep(scale.pixelsPerSecond);
  // The small allowance keeps the last tick when the take's length comes out a hair below a
  // multiple of the step through rounding.
  for (double t = 0; t <= take.seconds + 1e-9; t += step) {
    const double x = scale.x(index, t);
    // Labels are whole seconds unless the step is under one second; at 0.5 s they need the
    // decimal, or two neighbouring ticks could read the same.
    out += "<path d=\"M" + svgNumber(x) + " " + std::to_string(kAxisTop) + "v4\"/><text x=\"" +
           svgNumber(x) + "\" y=\"" + std::to_string(kAxisTop + 16) + "\" text-anchor=\"middle\">" +
           clockText(t, step < 1 ? 1 : 0) + "</text>";
  }
  // Closes the axis and the lane, the two groups still open.
  out += "</g></g>";
}

void addTimelines(std::string& out, const SideView& view) {
  if (view.takes.empty()) return;
  // Worked out once for all lanes: the same file can only line up across takes if they share one
  // scale.
  const Scale scale = scaleOf(view);
  const int height = static_cast<int>(view.takes.size()) * kLaneHeight;
  out +=
      "<h2>The takes</h2>\n<p>Each take from its start, on one time scale, shifted so that "
      "the same file lines up: its files as numbered bands (a fragment hatched; each leads to "
      "its file), its level (a dashed line where the signal breaks: a cut, a dropout), every "
      "record copy as a mark in the record's colour (where a missing record should lie, "
      "dashed), and below, in green, the stretches taken for tape.</p>\n";
  // Its own width at most, narrower with the page: every take on one scale fits any width.
  const int width = kLabelWidth + kTimelineWidth + 20;
  // The viewBox repeats the natural size, which lets the style's max-width shrink the whole
  // drawing in proportion on a narrow page.
  out += "<svg class=\"timelines\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "\" xmlns=\"http://www.w3.org/2000/svg\">";
  // Must keep the id hatch, as the style fills the fragment bands by it.
  out +=
      "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fde9c8\"/>"
      "<path d=\"M0 0V6\" stroke=\"#9a5b00\" stroke-width=\"2\"/></pattern></defs>";
  for (std::size_t t = 0; t < view.takes.size(); ++t)
    addLane(out, view, scale, static_cast<int>(t));
  out += "</svg>\n";
}

// The speed along a take as a small curve: the take's length across, the speed up, around
// its middle one (at least 1 % either side); the nominal speed dashed where it falls.
constexpr int kDriftWidth = 160, kDriftHeight = 40, kDriftLabel = 34;

std::string driftSvg(const ViewTake& take) {
  const DeckHealth& deck = take.deck;
  // A dash stands in for the curve when there is no speed, no point to draw or no length to divide
  // by. Written as "not above zero", the last test also catches a length that isn't a number.
  if (!deck.speed || deck.drift.empty() || !(take.seconds > 0)) return "\u2014";
  const double middle = deck.speed->cellsPerSecond;
  // Half the height of the plot in cells a second. With a middle of 1400 it starts at 14; a point
  // at 1430 lies 30 away and widens it to 33, the extra tenth keeping the curve off the edge.
  double half = middle * 0.01;
  for (const SpeedPoint& p : deck.drift)
    half = std::max(half, std::abs(p.cellsPerSecond - middle) * 1.1);
  const double plotWidth = kDriftWidth - kDriftLabel;
  auto x = [&](double seconds) { return kDriftLabel + seconds / take.seconds * plotWidth; };
  // The middle speed lies at y 20, the highest value shown at 2 and the lowest at 38: two pixels
  // stay free at either end. The minus sign turns the axis, as y grows downwards in SVG.
  auto y = [&](double cells) {
    return kDriftHeight / 2.0 - (cells - middle) / half * (kDriftHeight / 2.0 - 2);
  };
  const auto range = driftRange(deck);
  std::string out = "<svg class=\"drift\" width=\"" + std::to_string(kDriftWidth) + "\" height=\"" +
                    std::to_string(kDriftHeight) + "\" data-points=\"" +
                    std::to_string(deck.drift.size()) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\"><title>bit cells a second along the "
                    "take: " +
                    svgNumber(range->first) + " to " + svgNumber(range->second) + "</title>";
  out += "<text x=\"0\" y=\"9\">" + svgNumber(middle + half, 0) + "</text><text x=\"0\" y=\"" +
         std::to_string(kDriftHeight - 2) + "\">" + svgNumber(middle - half, 0) + "</text>";
  out += "<path class=\"middle\" d=\"M" + svgNumber(x(0)) + " " + svgNumber(y(middle)) + "H" +
         svgNumber(x(take.seconds)) + "\"/>";
  // Outside the range the line would fall beyond the plot, so it is left out. With a middle of
  // 1400 and half of 14, a nominal speed of 1379 is 21 away and isn't drawn. The plot is not
  // widened to reach it.
  if (std::abs(tape::kCellsPerSecond - middle) < half) {
    out += "<path class=\"nominal\" d=\"M" + svgNumber(x(0)) + " " +
           svgNumber(y(tape::kCellsPerSecond)) + "H" + svgNumber(x(take.seconds)) +
           "\"><title>the nominal speed</title></path>";
  }
  std::string d;
  for (const SpeedPoint& p : deck.drift) {
    d += (d.empty() ? "M" : " L") + svgNumber(x(p.seconds)) + " " + svgNumber(y(p.cellsPerSecond));
  }
  // A path that only moves draws nothing, so a single point gets a stroke one pixel long.
  if (deck.drift.size() == 1) d += "h1";
  out += "<path class=\"line\" d=\"" + d + "\"/></svg>";
  return out;
}

// The no-break space holds the number and its sign together in a narrow table column. A missing
// value becomes a dash, so it can't be taken for zero.
std::string percentText(const std::optional<double>& value) {
  return value ? svgNumber(*value, 2) + "\u00a0%" : std::string("\u2014");
}

// Each take's deck: how fast its tape ran and how steadily, the level, what prep took.
void addDeck(std::string& out, const SideView& view) {
  // Without a take that was read, the whole section is left out, heading included.
  if (std::none_of(view.takes.begin(), view.takes.end(), [](const ViewTake& t) { return t.read; }))
    return;
  out +=
      "<h2 id=\"deck\">The deck</h2>\n<p>How the tape ran in each take, measured on the copies "
      "that pass their check (each is 528 bit cells long): the speed, the middle one of the "
      "copies' (nominal: 1379 bit cells a second), and how it went along the take; wow, each "
      "copy's speed against the copies around it, and flutter, each byte's against its copy's "
      "(both RMS); the peak level of the tape signal, and the channel or mix prep took with the "
      "way the signal first goes.</p>\n";
  out +=
      "<table class=\"deck\"><tr><th>Take</th><th>Speed</th><th>Along the take</th><th>Wow</th>"
      "<th>Flutter</th><th>Level</th><th>Taken</th></tr>\n";
  for (std::size_t t = 0; t < view.takes.size(); ++t) {
    const ViewTake& take = view.takes[t];
    // Takes that were not read get no row, so a row's position may differ from the take's index;
    // data-take carries the index itself.
    if (!take.read) continue;
    const DeckHealth& deck = take.deck;
    out += "<tr data-take=\"" + std::to_string(t) + "\"";
    // These attributes appear only when a speed was measured, so a missing one means no speed
    // rather than zero.
    if (deck.speed) {
      out += " data-cells=\"" + svgNumber(deck.speed->cellsPerSecond, 3) + "\" data-off=\"" +
             svgNumber(deck.speed->offNominal, 3) + "\"";
    }
    // Speed, wow, flutter and level can each be missing on their own and are tested one by one.
    // The comma before the polarity is written only when there is a channel before it and a
    // polarity other than 0 after it.
    out += "><td>" + htmlText(take.name) + "</td><td>" +
           (deck.speed ? svgNumber(deck.speed->cellsPerSecond) + " cells/s, " +
                             offNominalText(*deck.speed) + " (" +
                             plural(deck.speed->copies, "copy", "copies") + ")"
                       : std::string("no copy passed")) +
           "</td><td>" + driftSvg(take) + "</td><td>" +
           percentText(deck.speed ? deck.speed->wow : std::nullopt) + "</td><td>" +
           percentText(deck.flutter) + "</td><td>" +
           (deck.levelDb ? svgNumber(*deck.levelDb) + "\u00a0dBFS" : std::string("\u2014")) +
           "</td><td>" + htmlText(deck.channel) +
           (deck.channel.empty() || deck.polarity == 0 ? "" : ", ") + polarityText(deck.polarity) +
           "</td></tr>\n";
  }
  out += "</table>\n";
}

// The file's speed and level on each take that holds it.
void addFileDeck(std::string& out, const SideView& view, const ViewFile& file) {
  // Builds one sentence over all places, such as "The tape ran in A at 1380 cells/s (...), peak
  // level -6 dBFS; in B at ...". The text being empty marks the first take written, not the first
  // place, as places without figures are skipped.
  std::string text;
  for (const ViewPlace& place : file.places) {
    if (!place.speed && !place.levelDb) continue;
    text += std::string(text.empty() ? "The tape ran in " : "; in ") +
            htmlText(view.takes[static_cast<std::size_t>(place.take)].name) + " at ";
    if (place.speed) {
      text += "<span class=\"speed\" data-take=\"" + std::to_string(place.take) +
              "\" data-cells=\"" + svgNumber(place.speed->cellsPerSecond, 3) + "\">" +
              svgNumber(place.speed->cellsPerSecond) + " cells/s (" + offNominalText(*place.speed) +
              ")</span>";
    }
    if (place.levelDb) {
      text += std::string(place.speed ? ", " : "") + "peak level " + svgNumber(*place.levelDb) +
              " dBFS";
    }
  }
  // With no figures for any place there is no sentence, and no empty paragraph either.
  if (!text.empty()) out += "<p class=\"filedeck\">" + text + ".</p>\n";
}

void addGrid(std::string& out, const SideView& view, const ViewFile& file) {
  const int records = static_cast<int>(file.records.size());
  // Carries the anchor the bands and the catalogue lead to. It is written before the test for an
  // empty file, so those links land even when no grid follows.
  out += "<h2 id=\"file" + fileLabel(file.number) + "\">File " + fileLabel(file.number) + ": " +
         std::string(fileStatusName(file.status)) + ", " + plural(records, "record", "records") +
         "</h2>\n";
  if (records == 0) {
    out += "<p>No records.</p>\n";
    return;
  }
  // A fragment says what it is: the file's last records, or records from somewhere in it.
  if (file.fromEnd) {
    out += "<p class=\"fromend\">" + htmlText(fromEndNote(records)) + "</p>\n";
  } else if (file.status == FileStatus::kFragment) {
    out +=
        "<p class=\"fragment\">Records from inside the file, numbered as the take holds them: "
        "no take holds the file's start or its end, so where they lie in it is unknown.</p>\n";
  }
  // Division rounded up: exactly kGridColumns records fill one row, one more record opens a
  // second.
  const int rows = (records + kGridColumns - 1) / kGridColumns;
  out += "<svg class=\"grid\" data-file=\"" + std::to_string(file.number) + "\" width=\"" +
         std::to_string(kGridLabelWidth + kGridColumns * kCellPitch) + "\" height=\"" +
         std::to_string(rows * kCellPitch) + "\" xmlns=\"http://www.w3.org/2000/svg\">";
  for (int row = 0; row < rows; ++row) {
    const int first = row * kGridColumns + 1;
    const int last = std::min(records, first + kGridColumns - 1);
    // Row labels run upwards from 1, or downwards when the file is counted from its end: a row
    // starting at the first of 40 records is then labelled from 40. The last row ends at the last
    // record, not at the full width.
    out += "<text class=\"row\" x=\"0\" y=\"" + std::to_string(row * kCellPitch + 13) + "\">" +
           (file.fromEnd ? std::to_string(fromEnd(file, first)) + "\u2013" +
                               std::to_string(fromEnd(file, last))
                         : std::to_string(first) + "\u2013" + std::to_string(last)) +
           "</text>";
  }
  for (int i = 0; i < records; ++i) {
    // The cell's place comes from the index in the list, counted from 0, while the attributes and
    // the title use the record's own number.
    const ViewRecord& record = file.records[static_cast<std::size_t>(i)];
    const Look& look = lookOf(record.status);
    const int x = kGridLabelWidth + (i % kGridColumns) * kCellPitch;
    const int y = (i / kGridColumns) * kCellPitch;
    // A record not verified opens its close view.
    if (record.close) out += "<a href=\"#" + recordId(file, record) + "\">";
    out += "<g class=\"cell " + std::string(look.name) + "\" data-record=\"" +
           std::to_string(record.number) + "\" data-status=\"" + look.name + "\"" +
           (file.fromEnd ? " data-from-end=\"" + std::to_string(fromEnd(file, record.number)) + "\""
                         : std::string()) +
           "><title>" + recordTitle(view, file, record) + "</title><rect x=\"" + std::to_string(x) +
           "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(kCell) + "\" height=\"" +
           std::to_string(kCell) + "\"/><text x=\"" + std::to_string(x + kCell / 2) + "\" y=\"" +
           std::to_string(y + kCell / 2) + "\">" + look.letter + "</text></g>";
    if (record.close) out += "</a>";
  }
  out += "</svg>\n";
}

// Where to listen: the lines the text output gives for the records not verified.
void addWhereToLook(std::string& out, const ViewFile& file) {
  // A file with no lines gets neither the introduction nor an empty list.
  if (file.lines.empty()) return;
  out += "<p>Where to look in file " + fileLabel(file.number) + ":</p>\n<ul>\n";
  for (const std::string& line : file.lines) out += "<li>" + htmlText(line) + "</li>\n";
  out += "</ul>\n";
}

// A record's copies on the tapes, each value in hex, the saved bytes first: where the copies
// disagree marked, more strongly where a copy differs from the bytes saved.
void addValues(std::string& out, const SideView& view, const ViewRecord& record) {
  // Differing from the saved bytes wins over being disputed, since a byte can be both and only the
  // stronger colour should show.
  auto marked = [](const std::string& text, bool differs, bool disputed) {
    return differs    ? "<mark>" + text + "</mark>"
           : disputed ? "<mark class=\"disputed\">" + text + "</mark>"
                      : text;
  };
  // Needs as many saved bytes and disputed flags as the copy has bytes. The list of flags has one
  // more at its end, which belongs to the check byte; the copy's check byte is compared with the
  // one computed from the saved bytes.
  auto hex = [&](const RecordBytes& bytes, int check) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Appended piece by piece (GCC 12's false -Wstringop-overflow, as in recordTitle).
      if (i > 0) text += ' ';
      text += marked(hexByte(bytes[i]), bytes[i] != record.saved[i], record.disputed[i]);
    }
    return text + " | " +
           marked(hexByte(check), check != checkByteOf(record.saved), record.disputed.back());
  };
  // The saved bytes go through the same marking. Compared with themselves they never differ, so
  // this row shows only the disputed places.
  out += "<div class=\"values\"><p><span class=\"who\">saved</span> <code>" +
         hex(record.saved, checkByteOf(record.saved)) + "</code></p>\n";
  // All copies are listed, those that pass too, each with the check byte as it was read and not as
  // computed.
  for (const ViewCopy& copy : record.copies) {
    out += "<p><span class=\"who\">" +
           htmlText(view.takes[static_cast<std::size_t>(copy.take)].name) + ", copy " +
           std::to_string(copy.copy) + " (" + htmlText(copy.readings) + "), " +
           (copy.passes() ? "passes" : "fails") + "</span> <code>" +
           hex(copy.bytes, copy.checkRead) + "</code></p>\n";
  }
  out += "</div>\n";
}

// What a figure of a copy's signal says of it: where it lies, which reading, its check
// byte, its cell.
std::string signalCaption(const SideView& view, const ViewSignal& signal) {
  std::string text = "Copy " + std::to_string(signal.copy) + " in " +
                     htmlText(view.takes[static_cast<std::size_t>(signal.take)].name) + " at " +
                     clockText(signal.startSeconds, 3) + "\u2013" +
                     clockText(signal.endSeconds, 3) + " (reading: " + htmlText(signal.reading) +
                     ")" + (signal.source ? ", the copy saved" : "") + ": check byte read " +
                     hexByte(signal.checkRead) + ", computed " + hexByte(signal.checkComputed);
  const std::vector<KeptBit>& bits = signal.signal.bits;
  // The figures on the signal are left out when there are fewer than two bits or no sample rate to
  // go by.
  if (bits.size() >= 2 && signal.signal.rate > 0) {
    // The mean length of a cell over the whole copy: 528 bits spanning 16896 samples give 32
    // samples a cell.
    const double cell = static_cast<double>(bits.back().end - bits.front().start) /
                        static_cast<double>(bits.size());
    text += "; the signal at " + svgNumber(signal.signal.rate / 1000, 1) + " kHz, " +
            svgNumber(cell, 1) + " samples a cell";
  }
  if (!signal.breaks.empty()) text += "; the take's signal breaks within it";
  return text;
}

// Why a record drawn close has no signal to show.
std::string noSignal(const ViewRecord& record) {
  // The order of these tests matters. A record without copies must be caught first, because the
  // all_of below is true for an empty list and would claim that every copy passes. An asked record
  // comes before that test as well, since its signal is kept by another rule.
  if (record.copies.empty()) return "Never read: no signal to show.";
  if (record.asked)
    return "No signal was kept of its copies: a reading keeps it of an asked record's copies "
           "where it reckons them from the file's count (of none in a take that starts inside "
           "the file), of at most " +
           std::to_string(SignalKeeper::kMostAsked) + " such copies.";
  if (std::all_of(record.copies.begin(), record.copies.end(),
                  [](const ViewCopy& c) { return c.passes(); }))
    return "Every copy of it passes its check byte: the signal is kept of copies that fail only.";
  return "No signal was kept of its copies that fail (a reading keeps it of its first " +
         std::to_string(SignalKeeper::kMostCopies) + " such copies).";
}

// Every record not verified (and every one asked for), close: its line, the signal under the
// copies that failed (of one asked for, any), the values of all its copies.
void addCloseViews(std::string& out, const SideView& view, const ViewFile& file, bool& explained) {
  for (const ViewRecord& record : file.records) {
    if (!record.close) continue;
    // The flag belongs to the caller and is passed from file to file, so the explanation stands
    // once on the page, before the first close view.
    if (!explained) {
      out +=
          "<p class=\"explain\">Close views: under each record not verified, the signal its "
          "reading read under the copies that failed, eight bytes a row: each bit in its cell "
          "(the window it was decided in) with the bit taken under it, underlined in red where "
          "it was decided unclearly; above, each byte in hex, marked yellow where the copies "
          "disagree and red where this one differs from the bytes saved; a dashed line where "
          "the take's signal breaks. Then every copy's bytes, marked alike. A record asked "
          "for with --close-view is drawn so too, from any of its copies.</p>\n";
      explained = true;
    }
    const Look& look = lookOf(record.status);
    // The id must come from recordId, as the cell in the grid links to it. A record with no line
    // of its own got here by being asked for, and says so.
    out += "<section class=\"record\" id=\"" + recordId(file, record) + "\" data-file=\"" +
           std::to_string(file.number) + "\" data-record=\"" + std::to_string(record.number) +
           "\" data-status=\"" + look.name + "\"" + (record.asked ? " data-asked=\"1\"" : "") +
           ">\n<h3><span class=\"key " + look.name + "\">" + look.letter + "</span>File " +
           fileLabel(file.number) + ", " + recordName(file, record) + ": " + look.name +
           "</h3>\n<p>" +
           (record.line.empty() ? std::string("Drawn as asked (--close-view).")
                                : htmlText(record.line)) +
           "</p>\n";
    // One figure for each signal kept, in the order of the list. The caption is already escaped by
    // signalCaption and is inserted as it is.
    for (const ViewSignal& signal : record.signals) {
      out += "<figure class=\"copy\" data-take=\"" + std::to_string(signal.take) +
             "\" data-copy=\"" + std::to_string(signal.copy) + "\" data-source=\"" +
             (signal.source ? "1" : "0") + "\" data-start=\"" + svgNumber(signal.startSeconds, 6) +
             "\" data-end=\"" + svgNumber(signal.endSeconds, 6) + "\"><figcaption>" +
             signalCaption(view, signal) + "</figcaption>" + closeViewSvg(signal, record) +
             "</figure>\n";
    }
    // Says why no figure follows; the values are still added after it, so the section is useful
    // without a signal.
    if (record.signals.empty()) out += "<p class=\"nosignal\">" + noSignal(record) + "</p>\n";
    addValues(out, view, record);
    out += "</section>\n";
  }
}

void addCatalogue(std::string& out, const SideView& view) {
  out +=
      "<table class=\"catalogue\"><tr><th>File</th><th>State</th><th>Records</th>"
      "<th>Verified</th><th>Combined</th><th>Repaired</th><th>Conflict</th><th>Unverified</th>"
      "<th>Missing</th><th>Written to</th><th>Where</th></tr>\n";
  for (const ViewFile& file : view.files) {
    // The visible number is padded and links to the file's heading; data-file holds the plain
    // number.
    out += "<tr data-file=\"" + std::to_string(file.number) + "\"><td><a href=\"#file" +
           fileLabel(file.number) + "\">" + fileLabel(file.number) + "</a></td><td>" +
           std::string(fileStatusName(file.status)) + "</td><td class=\"n\">" +
           std::to_string(file.records.size()) + " (count " +
           std::string(countSourceName(file.countSource)) + ")</td><td class=\"n\">" +
           std::to_string(file.summary.verified) + "</td><td class=\"n\">" +
           std::to_string(file.summary.combined) + "</td><td class=\"n\">" +
           std::to_string(file.summary.repaired) + "</td><td class=\"n\">" +
           std::to_string(file.summary.conflict) + "</td><td class=\"n\">" +
           std::to_string(file.summary.unverified) + "</td><td class=\"n\">" +
           std::to_string(file.summary.missing) + "</td><td>" +
           (file.output.empty() ? std::string("\u2014") : htmlText(file.output)) + "</td>";
    // A line per take that holds it: any number of takes stays one column wide.
    std::string where;
    // A break is put between places, not after each, so the cell doesn't end in an empty line.
    for (const ViewPlace& place : file.places) {
      where += std::string(where.empty() ? "" : "<br>") +
               htmlText(view.takes[static_cast<std::size_t>(place.take)].name) +
               " <span class=\"t\">" + clockText(place.startSeconds) + "\u2013" +
               clockText(place.endSeconds) + "</span>";
    }
    out += "<td class=\"where\">" + where + "</td></tr>\n";
  }
  out += "</table>\n";
}

void addVerdict(std::string& out, const SideView& view) {
  for (const std::string& line : view.summary)
    out += "<p class=\"summary\">" + htmlText(line) + "</p>\n";
  // Written before the test for files, so a run that found nothing still shows how it ended.
  out += "<p class=\"exit\">Exit status " + std::to_string(view.exitStatus) + ": " +
         exitStatusWords(view.exitStatus) + ".</p>\n";
  if (view.files.empty()) {
    out += "<p class=\"needs\">No tape file was found on any take.</p>\n";
    return;
  }
  // Sorts the files in two: those whose status is whole, and all the rest, fragments included,
  // which are listed as needing another take. With file 1 whole and file 2 a fragment the lists
  // read "01" and "02". An empty list gets no sentence.
  std::vector<int> whole, other;
  for (const ViewFile& file : view.files)
    (file.status == FileStatus::kWhole ? whole : other).push_back(file.number);
  auto list = [](const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) {
      if (!text.empty()) text += ", ";
      text += fileLabel(n);
    }
    return text;
  };
  if (!whole.empty()) {
    out += "<p class=\"whole\">Whole, every record verified: " + list(whole) + ".</p>\n";
  }
  if (!other.empty()) {
    out += "<p class=\"needs\">Need another take: " + list(other) +
           " (the records to listen for are listed under each file below).</p>\n";
  }
}

// Where the page comes from: the run (its date, the program, the command as given) and
// every take (its size, SHA-256 and what its file says of its recording).
void addProvenance(std::string& out, const SideView& view) {
  // The command is added only when the view has one; the sentence ends properly either way.
  out += "<h2 id=\"provenance\">Provenance</h2>\n<p class=\"run\">Made on <span class=\"date\">" +
         htmlText(view.runDate) + "</span> by deduvidiro-rescue " + std::string(suiteVersion()) +
         (view.commandLine.empty()
              ? std::string()
              : ": <code class=\"command\">" + htmlText(view.commandLine) + "</code>") +
         ".</p>\n";
  if (view.takes.empty()) return;
  out +=
      "<table class=\"provenance\"><tr><th>Take</th><th>Bytes</th><th>SHA-256</th>"
      "<th>Recorded</th></tr>\n";
  for (std::size_t t = 0; t < view.takes.size(); ++t) {
    const ViewTake& take = view.takes[t];
    const prep::TakeTags& tags = take.provenance;
    // The cell starts with the date or a dash, then each tag that isn't empty follows on a line of
    // its own, with a word saying what it is. The label gets no such word.
    std::string recorded = tags.date.empty() ? std::string("\u2014") : htmlText(tags.date);
    for (const auto& [what, value] :
         {std::pair("", tags.label), std::pair("from ", tags.device),
          std::pair("by ", tags.software), std::pair("note: ", tags.note)}) {
      if (!value.empty()) recorded += std::string("<br>") + what + htmlText(value);
    }
    // An empty SHA-256 is taken as the sign that the size isn't known either, so a dash is shown
    // rather than a misleading 0.
    out += "<tr data-take=\"" + std::to_string(t) + "\"><td>" + htmlText(take.name) +
           "</td><td class=\"n\">" + (take.sha256.empty() ? "\u2014" : std::to_string(take.size)) +
           "</td><td><code class=\"sha256\">" + htmlText(take.sha256) + "</code></td><td>" +
           recorded + "</td></tr>\n";
  }
  out += "</table>\n";
}

void addLegend(std::string& out) {
  out += "<p>";
  // In the text map's order (merge.h): the statuses from the surest.
  for (const Status status : kStatusOrder) {
    // Goes by kStatusOrder and looks each status up, as the table of looks is ordered by the
    // statuses' values and not for reading.
    const Look& look = lookOf(status);
    out +=
        "<span class=\"key " + std::string(look.name) + "\">" + look.letter + "</span>" + look.name;
  }
  out += "</p>\n";
}

}  // namespace

// Fixed decimals first, then the zeros at the end are cut, which keeps the many coordinates short:
// with two decimals 12.5 gives "12.5" and 3 gives "3".
std::string svgNumber(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // Zeros are cut only behind a decimal point; without this test 100 with no decimals would shrink
  // to "1". The point itself also stops the loop, so it can't run into the whole part.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value rounds to "-0.0" and would be left as "-0" after the cut.
  return s == "-0" ? "0" : s;
}

std::string htmlText(std::string_view text) {
  std::string out;
  // The text is first passed through visibleText and then escaped, so that what it puts in is
  // escaped too. Working character by character, an ampersand written for one character is never
  // escaped again. Both kinds of quote are replaced, so the result fits inside an attribute as
  // well as between tags. Calling this twice on a text would show the references themselves on the
  // page.
  for (char c : visibleText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string htmlPage(const SideView& view) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
                    htmlText("Rescue: " + view.title) + "</title>\n<style>" + kStyle +
                    "</style></head>\n<body>\n<h1>" + htmlText(view.title) + "</h1>\n";
  out += "<p class=\"tool\">deduvidiro-rescue " + std::string(suiteVersion()) + "</p>\n";
  addVerdict(out, view);
  // With no files the catalogue would be a bare heading row; the verdict has already said that
  // none was found.
  if (!view.files.empty()) addCatalogue(out, view);
  addLegend(out);
  addTimelines(out, view);
  addDeck(out, view);
  // Lives outside the loop so that all files share it; inside, the explanation would be repeated
  // for each file with a close view.
  bool explained = false;
  for (const ViewFile& file : view.files) {
    out += "<section class=\"file\" data-file=\"" + std::to_string(file.number) + "\">\n";
    // Has to come first in the section, as it writes the file's heading.
    addGrid(out, view, file);
    addFileDeck(out, view, file);
    addWhereToLook(out, file);
    addCloseViews(out, view, file, explained);
    out += "</section>\n";
  }
  addProvenance(out, view);
  out += "</body></html>\n";
  return out;
}

}  // namespace ddv::rescue
