#include "rescue/html_page.h"

#include <gtest/gtest.h>

#include <regex>

#include "rescue/close_view.h"

namespace ddv::rescue {
namespace {

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<double> numbersAfter(const std::string& text, const std::string& pattern) {
  std::vector<double> found;
  const std::regex re(pattern + "\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.push_back(std::stod((*it)[1]));
  return found;
}

TEST(HtmlText, EscapesMarkupQuotesAndControlCharacters) {
  const struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"take.wav", "take.wav"},
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"a&b", "a&amp;b"},
      {"\"q\" 'r'", "&quot;q&quot; &#39;r&#39;"},
      {"bell\a esc\033[2J", "bell^G esc^[[2J"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlText(c.text), c.html) << c.text;
}

ViewRecord record(int number, Status status, std::vector<ViewCopy> copies) {
  ViewRecord r;
  r.number = number;
  r.status = status;
  r.copies = std::move(copies);
  return r;
}

ViewPlace place(int take, double start, double end) {
  ViewPlace place;
  place.take = take;
  place.startSeconds = start;
  place.endSeconds = end;
  return place;
}

// Two takes of two files: the second take starts 6 s later on the tape and holds the first
// file and the start of the second only; its name would be markup if it were not escaped.
SideView twoTakes() {
  SideView view;
  view.title = "side";
  view.summary = {"summary"};
  view.exitStatus = kExitIncomplete;
  ViewTake a;
  a.name = "a.wav";
  a.seconds = 60;
  a.readings = {"prepared"};
  a.peaks.assign(4096, 0.5f);
  a.secondsPerPeak = 60.0 / 4096;
  a.tape = {{8, 50}};
  ViewTake b;
  b.name = "<b>&\"x'\x01.wav";
  b.seconds = 40;
  b.readings = {"prepared", "mix"};
  b.peaks.assign(1000, 0.25f);
  b.secondsPerPeak = 0.04;
  b.tape = {{2, 40}};
  view.takes = {a, b};
  ViewFile first;
  first.number = 1;
  first.status = FileStatus::kIncomplete;
  first.places = {place(0, 10, 20), place(1, 4, 14)};
  first.records = {
      record(1, Status::kVerified,
             {{0, "prepared", 1, 10, 10.4, 7, 7}, {1, "prepared, mix", 1, 4, 4.4, 7, 7}}),
      record(2, Status::kUnverified, {{0, "prepared", 1, 11, 11.4, 1, 2}}),
      record(3, Status::kConflict, {}), record(4, Status::kMissing, {})};
  first.records[3].expectedTake = 0;
  first.records[3].expectedStart = 19.5;
  first.records[3].expectedEnd = 19.9;
  first.lines = {"record 2: unverified; in <a.wav> at 11 s"};
  ViewFile second;
  second.number = 2;
  second.status = FileStatus::kFragment;
  second.places = {place(1, 30, 39)};
  second.records = {record(1, Status::kVerified, {{1, "prepared", 2, 30.5, 30.9, 3, 3}})};
  view.files = {first, second};
  return view;
}

TEST(HtmlPage, DrawsACellPerRecordAndABandPerFileOnEachTake) {
  const std::string page = htmlPage(twoTakes());
  EXPECT_EQ(occurrences(page, "<g class=\"cell "), 5);
  EXPECT_EQ(occurrences(page, "data-status=\"verified\""), 2);
  EXPECT_EQ(occurrences(page, "data-status=\"unverified\""), 1);
  EXPECT_EQ(occurrences(page, "data-status=\"conflict\""), 1);
  EXPECT_EQ(occurrences(page, "data-status=\"missing\""), 1);
  EXPECT_EQ(occurrences(page, "<g class=\"band\""), 2);
  EXPECT_EQ(occurrences(page, "<g class=\"band fragment\""), 1);
  // Every copy in its cell's title: take, reading, place, check bytes.
  EXPECT_NE(
      page.find("File 01, record 2: unverified&#10;a.wav (prepared): copy 1 0:11.0\u20130:11.4, "
                "check byte 01 read, 02 computed</title>"),
      std::string::npos);
  // The readings named once per take; all that were made of it in two words.
  EXPECT_NE(page.find("record 1: verified&#10;a.wav (prepared): copy 1 0:10.0\u20130:10.4, check "
                      "byte 07 passes&#10;&lt;b&gt;&amp;&quot;x&#39;^A.wav (every "
                      "reading): copy 1 0:04.0\u20130:04.4"),
            std::string::npos);
  EXPECT_NE(page.find("never read; it should lie at 0:19.5\u20130:19.9 in a.wav"),
            std::string::npos);
  EXPECT_NE(page.find("<li>record 2: unverified; in &lt;a.wav&gt; at 11 s</li>"),
            std::string::npos);
  // The statuses also as letters, and the verdict in words.
  EXPECT_NE(page.find(">U</text>"), std::string::npos);
  EXPECT_NE(page.find("Need another take: 01, 02"), std::string::npos);
  EXPECT_NE(page.find("Exit status 3: written, but some records are not verified."),
            std::string::npos);
  // Self-contained: nothing fetched, no script.
  for (const char* outside : {"<script", "<link", "<img", " src=", "https:", "@import"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  // The SVG name space is the only address, and it is never fetched.
  EXPECT_EQ(occurrences(page, "http://"),
            occurrences(page, "xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST(HtmlPage, ShowsTheSoftStatusesAndTheConfidenceOfEachByte) {
  SideView view = twoTakes();
  ViewFile& file = view.files[0];
  file.records[1].status = Status::kCombined;
  file.records[1].confidence.assign(64, 1.0f);
  file.records[1].confidence[2] = 0.41f;
  file.records[2].status = Status::kRepaired;
  file.records[2].confidence.assign(64, 1.0f);
  file.summary = {};
  for (const ViewRecord& r : file.records) file.summary.add(r.status);
  const std::string page = htmlPage(view);
  EXPECT_EQ(occurrences(page, "data-status=\"combined\""), 1);
  EXPECT_EQ(occurrences(page, "data-status=\"repaired\""), 1);
  EXPECT_NE(page.find(">S</text>"), std::string::npos);
  EXPECT_NE(page.find(">R</text>"), std::string::npos);
  // The cell's title ends in the confidence the record's line gives.
  EXPECT_NE(page.find("check byte 01 read, 02 computed&#10;confidence: byte 3 0.41 (1 byte "
                      "below 0.99)</title>"),
            std::string::npos);
  EXPECT_NE(page.find("&#10;confidence above 0.99 in every byte</title>"), std::string::npos);
  // The catalogue counts them; the legend lists the statuses from the surest, as the text.
  EXPECT_NE(page.find("<th>Verified</th><th>Combined</th><th>Repaired</th><th>Conflict</th>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"n\">1</td><td class=\"n\">1</td><td class=\"n\">1</td>"
                      "<td class=\"n\">0</td><td class=\"n\">0</td><td class=\"n\">1</td>"),
            std::string::npos);
  const std::size_t legend = page.find("<span class=\"key verified\">V</span>verified");
  ASSERT_NE(legend, std::string::npos);
  EXPECT_LT(page.find("<span class=\"key combined\">S</span>combined", legend),
            page.find("<span class=\"key conflict\">C</span>conflict", legend));
}

TEST(HtmlPage, LinesTheSameFileUpAcrossTakesOnOneScale) {
  const std::string page = htmlPage(twoTakes());
  const std::vector<double> x0 = numbersAfter(page, "data-x0=");
  const std::vector<double> scale = numbersAfter(page, "data-scale=");
  ASSERT_EQ(x0.size(), 2u);
  ASSERT_EQ(scale.size(), 2u);
  EXPECT_EQ(scale[0], scale[1]);
  // File 01 starts at 10 s in a.wav and 4 s in the other: the second take is shifted 6 s.
  EXPECT_NEAR(x0[0] + 10 * scale[0], x0[1] + 4 * scale[1], 0.01);
  // The widest reach (a.wav from 0 to 60 s) fills the timeline.
  EXPECT_NEAR(scale[0] * 60, kTimelineWidth, 0.01);
  // The bands where the report puts the files.
  const std::regex band(
      "data-file=\"1\" data-take=\"1\"[^<]*<title>[^<]*</title><rect x=\"([0-9.]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, band));
  EXPECT_NEAR(std::stod(m[1]), x0[1] + 4 * scale[1], 0.01);
}

TEST(HtmlPage, GivesPlacesInMinutesAndSeconds) {
  SideView view = twoTakes();
  view.files[0].places[0] = place(0, 59.96, 125.04);
  const std::string page = htmlPage(view);
  EXPECT_NE(page.find("a.wav <span class=\"t\">1:00.0\u20132:05.0</span>"), std::string::npos);
}

TEST(HtmlPage, ShowsANameThatLooksLikeMarkupAsText) {
  const std::string page = htmlPage(twoTakes());
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find('\x01'), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;x&#39;^A.wav"), std::string::npos);
}

TEST(HtmlPage, KeepsTheLevelToAPointPerPixelColumn) {
  SideView view = twoTakes();
  view.takes[0].peaks.assign(4096, 0.5f);  // far more peaks than columns
  const std::string page = htmlPage(view);
  const auto at = page.find("<path class=\"level\" d=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string d = page.substr(at, page.find('"', at + 24) - at);
  // Two points (top and bottom) per column, a column per pixel of 60 s at the scale.
  EXPECT_LE(occurrences(d, " "), 2 * 2 * (kTimelineWidth + 1) + 2);
}

// A copy of record 2 that failed: its bits (the data mark, data bytes 0, 1, 2, ... and a
// check byte one more than their sum), a cell of 30 samples, the signal a square wave of
// them; data byte 3 read wrong, bit 100 decided unclearly, a break in the take at its middle.
ViewSignal failedCopy(const RecordBytes& truth) {
  ViewSignal view;
  view.take = 0;
  view.reading = "prepared";
  view.copy = 1;
  view.source = true;
  view.startSeconds = 11;
  view.endSeconds = 11.4;
  view.breaks = {11.2};
  view.signal.rate = 44100;
  std::vector<int> bytes = {0xff};
  for (int i = 0; i < kRecordBytes; ++i) bytes.push_back(truth[static_cast<std::size_t>(i)]);
  bytes[3] ^= 0x21;
  bytes.push_back(checkByteOf(truth));
  int level = 80;
  for (std::size_t b = 0; b < bytes.size() * 8; ++b) {
    const bool one = (bytes[b / 8] >> (7 - b % 8) & 1) != 0;
    KeptBit bit{static_cast<std::int32_t>(b * 30), static_cast<std::int32_t>(b * 30 + 29),
                static_cast<std::uint8_t>(b == 100 ? 10 : 200), one};
    view.signal.bits.push_back(bit);
    for (int s = 0; s < 30; ++s) {
      if (s == 0 || (one && s == 15)) level = 256 - level;
      view.signal.samples.push_back(static_cast<std::uint8_t>(level));
    }
  }
  view.checkRead = static_cast<std::uint8_t>(bytes.back());
  return view;
}

TEST(HtmlPage, DrawsAFailedCopyCloseWithItsBitsAndBytes) {
  ViewRecord record;
  record.number = 2;
  record.status = Status::kUnverified;
  for (int i = 0; i < kRecordBytes; ++i)
    record.saved[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  record.disputed[4] = true;  // data byte 5: the copies disagree there
  const ViewSignal view = failedCopy(record.saved);
  const std::string svg = closeViewSvg(view, record);
  // Nine rows of eight bytes; each bit in its cell, the bits as taken.
  EXPECT_EQ(occurrences(svg, "<text class=\"bits\""), 9);
  std::string bits;
  const std::regex text("<text class=\"bits\"[^>]*>([01]+)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
       ++it)
    bits += (*it)[1];
  ASSERT_EQ(bits.size(), view.signal.bits.size());
  for (std::size_t b = 0; b < bits.size(); ++b)
    EXPECT_EQ(bits[b] == '1', view.signal.bits[b].one) << b;
  // 66 bytes in hex: data byte 3 differs from the bytes saved, 5 is disputed.
  EXPECT_EQ(occurrences(svg, "class=\"differs\""), 1);
  EXPECT_EQ(occurrences(svg, "class=\"disputed\""), 1);
  EXPECT_NE(svg.find(">22</text>"), std::string::npos);  // 3 ^ 0x21
  EXPECT_EQ(occurrences(svg, "class=\"unclear\""), 1);
  EXPECT_EQ(occurrences(svg, "class=\"break\""), 1);
  // The cells' boundaries: a copy's 528 bits, less the first of every row.
  const auto at = svg.find("class=\"bounds\" d=\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(occurrences(svg, "v32"), 528 - 9);

  // On the page: the record's cell opens its close view.
  SideView side = twoTakes();
  ViewRecord& second = side.files[0].records[1];
  second.close = true;
  second.line = "record 2: unverified";
  second.signals = {view};
  const std::string page = htmlPage(side);
  EXPECT_NE(page.find("<a href=\"#f01r2\"><g class=\"cell unverified\""), std::string::npos);
  EXPECT_NE(page.find("<section class=\"record\" id=\"f01r2\""), std::string::npos);
  EXPECT_NE(page.find("data-source=\"1\" data-start=\"11\" data-end=\"11.4\""), std::string::npos);
}

}  // namespace
}  // namespace ddv::rescue
