/*
 * Puts the outcome of a rescue into words: notes on the takes and their decks, a map of verdict
 * letters, a line for each record or run of records that needs one, and a closing summary.
 * rescueText joins these parts in order. A record's wording comes from lineOf, which tries
 * softLine first; recordLine prints it alone, and recordLines merges neighbours that share it. The
 * functions keep no state and only read the Outcome, whose readings, copies and takes refer to
 * each other by index. Names from the takes stay raw in the lines until rescueText passes them
 * through visibleText.
 */
#include "rescue/text_report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include "platform/visible_text.h"
#include "rescue/deck.h"

namespace ddv::rescue {
namespace {

// How each verdict looks in the map: its letter, and its colours on a terminal (black
// letters on green, cyan, magenta, yellow and red; missing records white on dark grey).
struct Look {
  char letter;
  const char* colour;
};
// In the order of Status.
constexpr Look kLooks[] = {
    {'V', "\033[30;42m"},   // verified
    {'C', "\033[30;43m"},   // conflict
    {'U', "\033[30;41m"},   // unverified
    {'M', "\033[97;100m"},  // missing
    {'S', "\033[30;46m"},   // combined: the soft values summed
    {'R', "\033[30;45m"},   // repaired
};

// The status's number is the index, with no range check, so a Status added to the enum needs its
// entry in kLooks at the same position.
const Look& lookOf(Status status) { return kLooks[static_cast<int>(status)]; }

constexpr const char* kReset = "\033[0m";

std::string cell(Status status, bool colour) {
  const std::string letter(1, lookOf(status).letter);
  return colour ? lookOf(status).colour + letter + kReset : letter;
}

// "0:20.9 to 0:21.3": where to listen.
std::string span(const Span& where) {
  return clockText(where.startSeconds) + " to " + clockText(where.endSeconds);
}

// "0:20.933 to 0:21.315": where to cut the take.
std::string preciseSpan(const Span& where) {
  return clockText(where.startSeconds, 3) + " to " + clockText(where.endSeconds, 3);
}

// "copy 2 in take1.wav at 73.410 to 73.802 s (reading: left channel)"
std::string whereSeen(const Outcome& outcome, const SideFile& file, const CopyRef& ref) {
  // ref indexes this file's own pieces, not outcome.readings. The merge's placements run parallel
  // to them: the same two indices find the copy's signal here and its place in the record there.
  const Reading& piece = file.pieces[static_cast<std::size_t>(ref.reading)];
  const CopySeen& copy = piece.copies[static_cast<std::size_t>(ref.copy)];
  const Placement& place =
      file.merge
          .placements[static_cast<std::size_t>(ref.reading)][static_cast<std::size_t>(ref.copy)];
  // The number shown is the placement's copy number, not the copy's index in the reading, and
  // piece.take in turn indexes outcome.takes.
  return "copy " + std::to_string(place.copy) + " in " +
         outcome.takes[static_cast<std::size_t>(piece.take)].name + " at " + span(copy.where) +
         " (reading: " + piece.name + ")";
}

}  // namespace

std::string plural(int n, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so none reads as "0 records".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string hexByte(int value) {
  char text[8];
  // At least two digits: 7 gives 07 and 200 gives c8.
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

std::string clockText(double seconds, int decimals) {
  const double unit = std::pow(10.0, decimals);
  // Rounding comes before the split into minutes. With one decimal 59.96 becomes 60.0 and prints
  // as 1:00.0; split first, it would print as 0:60.0. Negative times count as 0.
  seconds = std::round(std::max(0.0, seconds) * unit) / unit;
  const int minutes = static_cast<int>(seconds / 60);
  char text[32];
  // The width covers two digits of seconds, the point and the decimals: 3 decimals give a width of
  // 6, as in 05.123. Without decimals there is no point, so the width is 2.
  std::snprintf(text, sizeof text, "%d:%0*.*f", minutes, decimals > 0 ? 3 + decimals : 2, decimals,
                seconds - 60.0 * minutes);
  return text;
}

std::string fromEndNote(int records) {
  return "The last " + plural(records, "record", "records") +
         " of the file, numbered from its end (1 is its last record): no take holds the file's "
         "start, its count or the records before these.";
}

std::string recordName(int number, int records, bool fromEnd) {
  // number counts from the first record held, starting at 1; the number from the end is added only
  // where the file's start is lost and the first number says little about its place.
  return "record " + std::to_string(number) +
         (fromEnd ? ", " + std::to_string(numberFromEnd(records, number)) + " from the end"
                  : std::string());
}

std::string recordMap(const MergeResult& merge, bool colour, bool fromEnd) {
  const int records = static_cast<int>(merge.records.size());
  // A merge without records gives an empty string, with neither note nor legend.
  if (records == 0) return {};
  // Wide enough for the largest number in the labels, so that the rows line up. It is a minimum
  // for the format, so a number past 999 still prints whole.
  const int width = records >= 100 ? 3 : records >= 10 ? 2 : 1;
  std::string map = fromEnd ? fromEndNote(records) + "\n" : std::string();
  // Only the labels are renumbered. The loops go on counting from the first record held, so the
  // letters stay in tape order while the labels run down to 1.
  const auto shown = [&](int n) { return fromEnd ? numberFromEnd(records, n) : n; };
  for (int first = 1; first <= records; first += kMapColumns) {
    const int last = std::min(records, first + kMapColumns - 1);
    char label[32];
    // The first number is set to the right and the second to the left, which keeps the dashes in
    // one column: with a width of 2 a row may start " 1-20".
    std::snprintf(label, sizeof label, "%*d-%-*d ", width, shown(first), width, shown(last));
    map += label;
    for (int n = first; n <= last; ++n) {
      map += ' ';
      // Relies on the merge holding its records in order without gaps, record n at index n - 1.
      map += cell(merge.records[static_cast<std::size_t>(n - 1)].status, colour);
    }
    map += '\n';
  }
  // Combined and repaired records are rare: their letters are explained where they occur.
  const Summary& s = merge.summary;
  std::string legend;
  for (const Status status : kStatusOrder) {
    if ((status == Status::kCombined && s.combined == 0) ||
        (status == Status::kRepaired && s.repaired == 0))
      continue;
    legend +=
        (legend.empty() ? "" : "  ") + cell(status, colour) + " " + std::string(statusName(status));
  }
  return map + legend + "\n";
}

// "take.flac: "Side A", recorded 2026-03-01T14:05:09+01:00 from tape (SDL's pulseaudio
// driver) by deduvidiro-capture 0.4; note: deck 2": what the take says of its origin.
std::string provenanceNote(const TakeInfo& take) {
  const prep::TakeTags& tags = take.provenance;
  std::string line = take.name + ":";
  // The comma belongs to the label, so the sentence still reads well without one. A label and a
  // note alone give: take.flac: "Side A", recorded; note: deck 2.
  if (!tags.label.empty()) line += " \"" + tags.label + "\",";
  line += " recorded";
  if (!tags.date.empty()) line += " " + tags.date;
  if (!tags.device.empty()) line += " from " + tags.device;
  if (!tags.software.empty()) line += " by " + tags.software;
  if (!tags.note.empty()) line += "; note: " + tags.note;
  return line;
}

std::vector<std::string> takeNotes(const Outcome& outcome) {
  std::vector<std::string> notes;
  for (const TakeInfo& take : outcome.takes) {
    // One take can give both notes. A take without provenance gets no first one, which would say
    // no more than "recorded".
    if (!take.provenance.empty()) notes.push_back(provenanceNote(take));
    if (!take.sameAs.empty()) {
      notes.push_back(take.name + ": the same recording as " + take.sameAs + "; read once");
    }
  }
  return notes;
}

std::vector<std::string> deckNotes(const Outcome& outcome) {
  std::vector<std::string> notes;
  for (std::size_t t = 0; t < outcome.takes.size(); ++t) {
    const TakeInfo& take = outcome.takes[t];
    // Neither an unreadable take nor a repeat of another was read, so there is no deck to tell of.
    if (take.unreadable || !take.sameAs.empty()) continue;
    const DeckHealth deck = deckOfTake(outcome.readings, static_cast<int>(t));
    std::vector<std::string> parts;
    if (deck.speed) {
      std::string speed =
          speedText(*deck.speed) + " (" + plural(deck.speed->copies, "copy", "copies") + ")";
      // How it went along the take, when it went more than a wobble.
      if (const auto range = driftRange(deck);
          range && range->second - range->first > kDriftWorthTelling * deck.speed->cellsPerSecond) {
        // The limit is kDriftWorthTelling times the take's own speed, so it is a share and scales
        // with the deck.
        char text[64];
        std::snprintf(text, sizeof text, ", %.1f to %.1f along the take", range->first,
                      range->second);
        speed += text;
      }
      parts.push_back(speed);
    }
    char text[64];
    // Wow hangs on the speed measurement and can be absent even when a speed was found; both are
    // tested before it is read.
    if (deck.speed && deck.speed->wow) {
      std::snprintf(text, sizeof text, "wow %.2f %%", *deck.speed->wow);
      parts.push_back(text);
    }
    if (deck.flutter) {
      std::snprintf(text, sizeof text, "flutter %.2f %%", *deck.flutter);
      parts.push_back(text);
    }
    if (deck.levelDb) {
      std::snprintf(text, sizeof text, "peak level %.1f dBFS", *deck.levelDb);
      parts.push_back(text);
    }
    // The channel and the polarity make one part between them, joined by a comma where both are
    // known.
    std::string taken = deck.channel;
    if (!polarityText(deck.polarity).empty())
      taken += (taken.empty() ? "" : ", ") + polarityText(deck.polarity);
    if (!taken.empty()) parts.push_back(taken);
    // A take with nothing measured gets no line. The remark about the missing speed below
    // therefore appears only beside some other measurement.
    if (parts.empty()) continue;
    std::string line = take.name + ": the deck: ";
    if (!deck.speed) line += "no copy passed to measure its speed; ";
    for (std::size_t p = 0; p < parts.size(); ++p) line += (p == 0 ? "" : "; ") + parts[p];
    notes.push_back(line);
  }
  return notes;
}

std::vector<std::string> takeProblems(const Outcome& outcome) {
  std::vector<std::string> lines;
  for (const TakeInfo& take : outcome.takes) {
    // An unreadable take's problem names its path already.
    if (take.unreadable) {
      lines.push_back(take.problem + "; left out, the other takes are read");
    } else if (!take.problem.empty()) {
      lines.push_back(take.path + ": " + take.problem);
    }
    // Independent of the problem above, so one take can give two lines.
    if (take.nonFinite > 0) {
      lines.push_back(take.path + ": " + std::to_string(take.nonFinite) +
                      (take.nonFinite == 1 ? " sample was" : " samples were") +
                      " no number (NaN, infinite or huge), read as 0");
    }
  }
  return lines;
}

std::vector<std::string> unusedSettings(const Settings& settings, const Outcome& outcome) {
  std::vector<std::string> lines;
  const std::size_t files = outcome.side.files.size();
  // A side of one file, or of none, draws no remark about the count here.
  if (settings.count && files > 1) {
    lines.push_back("--count " + std::to_string(*settings.count) +
                    " not used: it gives the record count of a side of one tape file, and the "
                    "takes hold " +
                    std::to_string(files));
  }
  // A record asked for that the side does not hold draws nothing: say so, or the page's
  // silence reads as a record with no signal kept.
  for (const RecordAddress& asked : settings.closeViews) {
    const std::string name =
        "--close-view " + std::to_string(asked.file) + "." + std::to_string(asked.record);
    if (asked.file > static_cast<int>(files)) {
      lines.push_back(name + " not drawn: the takes hold " +
                      plural(static_cast<int>(files), "tape file", "tape files"));
      // Without this the lookup below would go past the end of files.
      continue;
    }
    // Files are numbered from 1 and stored from 0.
    const int records = static_cast<int>(outcome.side.files[asked.file - 1].merge.records.size());
    if (asked.record > records)
      lines.push_back(name + " not drawn: file " + std::to_string(asked.file) + " holds " +
                      plural(records, "record", "records"));
  }
  return lines;
}

namespace {

std::string counts(const SideFile& file) {
  const MergeResult& merge = file.merge;
  const Summary& s = merge.summary;
  const std::string count =
      file.countRead ? "count read as " + std::to_string(*file.countRead) + ", copies past it"
                     : "count " + std::string(countSourceName(merge.count.source));
  // These two counts appear only when they are not 0, as their letters do in the map's legend. The
  // other four are written even at 0, so their absence is not left to be guessed.
  std::string soft;
  if (s.combined > 0) soft += std::to_string(s.combined) + " combined, ";
  if (s.repaired > 0) soft += std::to_string(s.repaired) + " repaired, ";
  return plural(static_cast<int>(merge.records.size()), "record", "records") + " (" + count +
         "): " + std::to_string(s.verified) + " verified, " + soft + std::to_string(s.conflict) +
         " conflict, " + std::to_string(s.unverified) + " unverified, " +
         std::to_string(s.missing) + " missing";
}

std::string samples(double a, double b) {
  // Positions are fractional and are rounded to the nearest whole sample for the reader.
  return "samples " + std::to_string(std::llround(a)) + " to " + std::to_string(std::llround(b));
}

}  // namespace

std::vector<std::string> catalogue(const Outcome& outcome) {
  std::vector<std::string> lines;
  for (const SideFile& file : outcome.side.files) {
    std::string line = "file " + std::to_string(file.number) + ": " + counts(file) + "; " +
                       std::string(fileStatusName(file.status));
    // counts has already named the number read; this clause explains why the file holds more
    // records than it.
    if (file.countRead) {
      line += "; the count read is " + std::to_string(*file.countRead) +
              ", but copies that pass go on past it: the records past it are kept";
    }
    if (file.fromEnd) {
      line += "; its records are the file's last " +
              plural(static_cast<int>(file.merge.records.size()), "record", "records") +
              " (the records before them lie in no take)";
    }
    // A file can lie in several takes, and each one adds its own place, speed and breaks to the
    // same line.
    for (const FileInTake& in : file.takes) {
      line += "; in " + outcome.takes[static_cast<std::size_t>(in.take)].name + " at " +
              preciseSpan(in.where) + " (" + samples(in.where.startSample, in.where.endSample) +
              ")" + (in.counted ? "" : ", a fragment without its count");
      if (const std::optional<Speed> speed = speedOfFile(file, in.take)) {
        // The comparison is with the exact word offNominalText gives for a deck at speed, so the
        // two must change together. When no speed can be told for this file and take, the clause
        // is left out.
        const std::string off = offNominalText(*speed);
        line += ", " + (off == "nominal" ? "at the nominal speed" : off);
      }
      for (const double at : in.breaks) line += ", its signal breaks at " + clockText(at);
    }
    line += file.written ? "; written as " + file.outputName : "; not written";
    lines.push_back(line);
  }
  return lines;
}

std::string fileHeading(const Outcome&, const SideFile& file) {
  return "file " + std::to_string(file.number) +
         (file.outputName.empty() ? std::string(":") : " (" + file.outputName + "):");
}

namespace {

// What a record's line says: one kind of verdict per record not verified (and per record
// verified by one copy borne out), with the copy its value was saved from.
// Soft values leave a byte this sure or more unnamed.
constexpr float kSureByte = 0.99f;

// One verdict in two wordings. recordLines compares shared as text to decide whether neighbours
// join, so whatever differs from record to record (a place, odds, a flipped bit) belongs in single
// alone; put into shared, it would split the runs.
struct Line {
  std::string single;  // the whole line of this record alone, after "record N: "
  std::string shared;  // what records in a row of this kind share, before where they lie
  int take = -1;       // the take of the copy saved from (missing: where it should lie)
  std::string reading;
  Span where;  // of the copy saved from, or where a missing record should lie
  // Whether take and where give a place worth printing. It stays false for a missing record that
  // no take reaches or that lies past the last copy.
  bool located = false;
  // Set for the byte vote alone, where recordLines counts how many of a run pass the check byte;
  // the soft vote says so only in single.
  bool voteChecks = false;
  // Its least confident byte as the soft values give it (from 1), if below kSureByte.
  float lowest = 1;
  // 0 when no byte lies below kSureByte.
  int lowestByte = 0;
};

// "3.2e-07", "0.13"
std::string odds(double value) {
  char text[32];
  // Two decimals would flatten smaller odds to 0.00 or 0.01, hiding the differences between them.
  std::snprintf(text, sizeof text, value >= 0.01 ? "%.2f" : "%.1e", value);
  return text;
}

std::string twoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::string confidenceText(const std::vector<float>& confidence) {
  constexpr std::size_t kNamed = 3;
  std::vector<std::pair<float, int>> weak;
  for (std::size_t b = 0; b < confidence.size(); ++b) {
    // The confidence stands first in the pair, so the sort below puts the weakest byte first and,
    // between equals, the lower byte number.
    if (confidence[b] < kSureByte) weak.emplace_back(confidence[b], static_cast<int>(b) + 1);
  }
  if (weak.empty()) return "confidence above 0.99 in every byte";
  std::sort(weak.begin(), weak.end());
  std::string text = "confidence:";
  // At most three bytes are named, but the closing count covers all the weak ones. Confidences of
  // 0.995, 0.42 and 0.9 give: confidence: byte 2 0.42, byte 3 0.90 (2 bytes below 0.99).
  for (std::size_t i = 0; i < weak.size() && i < kNamed; ++i)
    text += (i == 0 ? " byte " : ", byte ") + std::to_string(weak[i].second) + " " +
            twoDecimals(weak[i].first);
  return text + " (" + plural(static_cast<int>(weak.size()), "byte", "bytes") + " below 0.99)";
}

namespace {

// The record's line's clause of confidence: "; confidence: ..." (confidenceText), nothing
// without soft values.
std::string confidenceClause(const RecordVerdict& verdict) {
  // An empty list has no weak byte, so confidenceText would call it sure. It means there are no
  // soft values, hence the test before the call.
  return verdict.confidence.empty() ? std::string() : "; " + confidenceText(verdict.confidence);
}

// "bit 133 (byte 17, bit 6 from the top)": a copy's bit 0 is its first data byte's top bit;
// byte 65 is the check byte.
std::string bitName(int bit) {
  // Bits count from 0 and are shown from 1: 133 / 8 is 16 with 5 left over, so byte 17, bit 6. The
  // check byte is bits 512 to 519.
  return "bit " + std::to_string(bit) + " (byte " + std::to_string(bit / 8 + 1) + ", bit " +
         std::to_string(bit % 8 + 1) + " from the top)";
}

// "2 copies on 1 take": the copies whose soft values were added.
std::string softCopies(const RecordVerdict& verdict) {
  std::set<int> takes;
  // The first of each pair is the take. The set counts it once, so two copies from take 0 and one
  // from take 1 give "3 copies on 2 takes".
  for (const auto& copy : verdict.softCopies) takes.insert(copy.first);
  return plural(static_cast<int>(verdict.softCopies.size()), "copy", "copies") + " on " +
         plural(static_cast<int>(takes.size()), "take", "takes");
}

// The line of a record whose value rests on soft values, if it does.
bool softLine(const Outcome& outcome, const SideFile& file, const RecordVerdict& verdict,
              Line& line) {
  // Returns true with both wordings filled in, or false with the line untouched, which leaves the
  // verdict to lineOf. The source is optional for most verdicts here, so the nearest copy is a
  // clause that may be empty.
  const std::string nearest =
      verdict.source ? "; nearest is " + whereSeen(outcome, file, *verdict.source) : "";
  const std::string confidence = confidenceClause(verdict);
  // This verdict rests on one copy, so it must carry a source: it is read below without a test, as
  // it is for kSoftAgainst.
  if (verdict.status == Status::kVerified && verdict.evidence == Evidence::kClearlyRead) {
    line.shared = "verified by one copy alone, every bit of it read clearly";
    line.single =
        "verified by one copy alone, every bit of it read so clearly that the odds of a "
        "wrong pass are " +
        odds(verdict.softOdds) + "; saved " + whereSeen(outcome, file, *verdict.source);
    return true;
  }
  // The number of copies and the odds differ from record to record, so they stand in single and
  // shared speaks of copies in general.
  if (verdict.status == Status::kCombined) {
    line.shared =
        "combined: no copy is sure alone, but the soft values of their copies added bit by bit "
        "pass the check";
    line.single = "combined: no copy is sure alone, but the soft values of " + softCopies(verdict) +
                  " added bit by bit pass the check; the odds of a wrong pass are " +
                  odds(verdict.softOdds) + nearest + confidence;
    return true;
  }
  if (verdict.status == Status::kRepaired) {
    std::string flipped;
    // Needs verdict.repair, which a repaired record must carry. Two flipped bits are joined as
    // "bit 3 (...) and bit 133 (...)".
    for (const int bit : verdict.repair->flipped)
      flipped += (flipped.empty() ? "" : " and ") + bitName(bit);
    line.shared =
        "repaired within the check: the soft values of their copies added fail it, and one set "
        "of flips of their least reliable bits makes it pass";
    line.single = "repaired within the check: the soft values of " + softCopies(verdict) +
                  " added fail it; flipping " + flipped + " makes it pass, the only one of " +
                  std::to_string(verdict.repair->candidates) +
                  " sets of flips tried; the odds that it is wrong are " +
                  odds(verdict.repair->odds) + " by the sets tried, " + odds(verdict.softOdds) +
                  " by the soft values" + nearest + confidence;
    return true;
  }
  // The value saved is that of the passing copy, not the sum's, so the line names where that copy
  // lies.
  if (verdict.status == Status::kConflict && verdict.evidence == Evidence::kSoftAgainst) {
    line.shared =
        "conflict: a copy passes by its check byte alone, but the soft values of their copies "
        "added pass with other bytes";
    line.single = "conflict: a copy passes by its check byte alone, but the soft values of " +
                  softCopies(verdict) + " added pass with other bytes; saved " +
                  whereSeen(outcome, file, *verdict.source);
    return true;
  }
  // Past this point the branches differ by evidence alone, and they apply only to unverified
  // records.
  if (verdict.status != Status::kUnverified) return false;
  if (verdict.evidence == Evidence::kTwoRepairs) {
    line.shared =
        "unverified: no copy passes its check, and two repairs within the check pass, so neither "
        "is taken; saved the likelier";
    line.single = "unverified: no copy passes its check; the soft values of " +
                  softCopies(verdict) +
                  " added fail it, and two repairs within the check pass, so neither is taken; "
                  "saved the likelier" +
                  nearest + confidence;
    return true;
  }
  // voteChecks goes into single only, so soft votes that pass the check byte and those that do not
  // still join into one run.
  if (verdict.evidence == Evidence::kSoftVote) {
    line.shared =
        "unverified: no copy passes its check; saved the soft vote of the copies (their "
        "soft values added)";
    line.single =
        "unverified: no copy passes its check; saved the soft vote of " + softCopies(verdict) +
        (verdict.softCopies.size() == 1 ? " (its soft values)" : " (their soft values added)") +
        (verdict.voteChecks ? ", which passes the check byte, too weakly to be sure" : "") +
        nearest + confidence;
    return true;
  }
  // The evidence is the kind that elsewhere makes a record combined or repaired. Here the status
  // holds it back, because the doubt is about which record the copies belong to, not about their
  // bytes.
  if (verdict.evidence == Evidence::kCombined || verdict.evidence == Evidence::kRepaired) {
    const std::string repaired = verdict.evidence == Evidence::kRepaired ? " once repaired" : "";
    line.shared = "unverified: the soft values of their copies added pass the check" + repaired +
                  ", but they lie after a break in the signal where another place fitted almost "
                  "as well, so they may be other records'";
    line.single = "unverified: the soft values of " + softCopies(verdict) +
                  " added pass the check" + repaired +
                  ", but they lie after a break in the signal where another place fitted almost "
                  "as well, so they may be another record's" +
                  nearest + confidence;
    return true;
  }
  // The remaining evidence of unverified records, such as a byte vote or a lone passing copy, is
  // worded by lineOf.
  return false;
}

// Gives nothing for a record that needs no words, which is how plainly verified records stay out
// of the report. The place and the weakest byte are filled in first, so that they are there
// whichever of softLine and the switch below words the verdict.
std::optional<Line> lineOf(const Outcome& outcome, const SideFile& file,
                           const RecordVerdict& verdict) {
  Line line;
  if (verdict.source) {
    const Reading& piece = file.pieces[static_cast<std::size_t>(verdict.source->reading)];
    line.take = piece.take;
    line.reading = piece.name;
    line.where = piece.copies[static_cast<std::size_t>(verdict.source->copy)].where;
    line.located = true;
  }
  for (std::size_t b = 0; b < verdict.confidence.size(); ++b) {
    // The bar starts at kSureByte, since lowest starts at 1, and then sinks to the lowest value
    // found. With 0.995, 0.42 and 0.42 the first is passed over, the second is kept, and the third
    // is not lower, so byte 2 stands.
    if (verdict.confidence[b] < std::min(line.lowest, kSureByte)) {
      line.lowest = verdict.confidence[b];
      line.lowestByte = static_cast<int>(b) + 1;
    }
  }
  if (softLine(outcome, file, verdict, line)) return line;
  switch (verdict.status) {
    // softLine has worded both of these already; they are listed so that the switch names each
    // Status.
    case Status::kCombined:
    case Status::kRepaired:
      return std::nullopt;
    case Status::kVerified:
      // A clearly read single copy was worded by softLine. Of the rest only a copy borne out by a
      // differing one is worth a line.
      if (verdict.evidence != Evidence::kBorneOut) return std::nullopt;
      line.shared =
          "verified by one copy, which the other bears out (it differs in one byte and carries "
          "the same check byte)";
      line.single = line.shared + "; saved " + whereSeen(outcome, file, *verdict.source);
      return line;
    case Status::kConflict:
      line.shared =
          "conflict: values that pass their check disagree, and none rests on evidence the "
          "others lack (two versions of the file, or errors that cancel in the check byte)";
      // otherValues leaves out the value saved, hence the 1: two others make 3 values that pass.
      line.single = "conflict: " + std::to_string(verdict.otherValues + 1) +
                    " values pass their check, and none rests on evidence the others lack (two "
                    "versions of the file, or errors that cancel in the check byte); saved " +
                    whereSeen(outcome, file, *verdict.source);
      return line;
    case Status::kUnverified: {
      // A verdict that comes this far must have a source, which is read without a test. The copy
      // itself is needed only for the check bytes in the byte vote's line.
      const Reading& piece = file.pieces[static_cast<std::size_t>(verdict.source->reading)];
      const CopySeen& copy = piece.copies[static_cast<std::size_t>(verdict.source->copy)];
      if (verdict.evidence == Evidence::kCheckAlone) {
        line.shared =
            "unverified: one copy passes, by its check byte alone, and no other copy bears it out";
        line.single = line.shared + "; saved " + whereSeen(outcome, file, *verdict.source) +
                      confidenceClause(verdict);
      } else if (verdict.evidence != Evidence::kVote) {
        // This branch takes whatever evidence is neither kCheckAlone nor kVote and was not worded
        // by softLine, so a new kind of evidence for unverified records needs a branch of its own
        // before it.
        line.single =
            "unverified: its copies agree, but they lie after a break in the signal where "
            "another place fitted almost as well, so they may be another record's; saved " +
            whereSeen(outcome, file, *verdict.source);
        line.shared =
            "unverified: their copies agree, but they lie after a break in the signal where "
            "another place fitted almost as well, so they may be other records'";
      } else {
        line.shared = "unverified: no copy passes its check; saved the byte vote of the copies";
        // Kept beside the shared wording rather than in it, so that votes that pass the check byte
        // and votes that fail it can stand in one run, which then gives their number.
        line.voteChecks = verdict.voteChecks;
        line.single = "unverified: no copy passes its check; saved the byte vote of " +
                      plural(verdict.tapeCopiesSeen, "copy", "copies") + " on " +
                      plural(verdict.takesSeen, "take", "takes") +
                      (verdict.voteChecks ? ", which passes the check byte" : "") +
                      "; nearest is " + whereSeen(outcome, file, *verdict.source) +
                      ", check byte read 0x" + hexByte(copy.checkRead) + ", computed 0x" +
                      hexByte(copy.checkComputed);
      }
      return line;
    }
    case Status::kMissing:
      // Clears what a source may have filled in above: a missing record is placed by where it
      // should lie, if that is known. A take of -1 also lets neighbours without a place join.
      line.located = false;
      line.take = -1;
      // Tested before the expected place, so a record past the end is given none even if the
      // verdict carries one.
      if (verdict.pastEnd) {
        line.single = line.shared =
            "missing: past the last copy the takes hold of this file; zero-filled";
      } else if (verdict.expected) {
        line.take = verdict.expectedTake;
        line.where = *verdict.expected;
        line.located = true;
        line.shared = "missing: never read; zero-filled";
        line.single = line.shared + "; it should lie at " + span(line.where) + " in " +
                      outcome.takes[static_cast<std::size_t>(line.take)].name;
      } else {
        line.single = line.shared = "missing: never read; zero-filled; no take reaches it";
      }
      return line;
  }
  return std::nullopt;
}

}  // namespace

std::string recordLine(const Outcome& outcome, const SideFile& file, const RecordVerdict& verdict) {
  // An empty string means that the record has nothing to tell, so a caller should test for it
  // before printing.
  const std::optional<Line> line = lineOf(outcome, file, verdict);
  const int records = static_cast<int>(file.merge.records.size());
  return line ? recordName(verdict.number, records, file.fromEnd) + ": " + line->single
              : std::string();
}

std::vector<std::string> recordLines(const Outcome& outcome, const SideFile& file) {
  std::vector<std::string> lines;
  const std::vector<RecordVerdict>& records = file.merge.records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Each run starts at the first record that has a line, and records without one are passed
    // over.
    const std::optional<Line> first = lineOf(outcome, file, records[i]);
    if (!first) continue;
    // Records in a row with the same verdict, saved from copies in the same take, are one
    // line: where they lie, from the first to the last.
    std::size_t last = i;
    Span where = first->where;
    std::set<std::string> readings{first->reading};
    int voteChecks = first->voteChecks;
    float lowest = first->lowest;
    // The record and byte of the weakest confidence in the run, kept together because the merged
    // line names both.
    std::pair<int, int> lowestAt{records[i].number, first->lowestByte};
    while (last + 1 < records.size()) {
      const std::optional<Line> next = lineOf(outcome, file, records[last + 1]);
      // A record without a line ends the run too: with 4 and 6 missing and 5 verified, there are
      // two lines and not one "4–6".
      if (!next || next->shared != first->shared || next->take != first->take) break;
      ++last;
      // Strictly lower, so the earliest record keeps its place when two are equally weak.
      if (next->lowest < lowest) {
        lowest = next->lowest;
        lowestAt = {records[last].number, next->lowestByte};
      }
      where.startSeconds = std::min(where.startSeconds, next->where.startSeconds);
      where.endSeconds = std::max(where.endSeconds, next->where.endSeconds);
      readings.insert(next->reading);
      voteChecks += next->voteChecks;
    }
    const int all = static_cast<int>(records.size());
    // A run of one keeps its full wording, with its own copy, odds and check bytes.
    if (last == i) {
      lines.push_back(recordName(records[i].number, all, file.fromEnd) + ": " + first->single);
      continue;
    }
    const int count = static_cast<int>(last - i + 1);
    std::string line =
        "records " + std::to_string(records[i].number) + "\u2013" +
        std::to_string(records[last].number) +
        (file.fromEnd
             ? ", " + std::to_string(numberFromEnd(all, records[i].number)) + "\u2013" +
                   std::to_string(numberFromEnd(all, records[last].number)) + " from the end"
             : std::string()) +
        ": " + first->shared;
    // The words "byte vote" in shared serve as the mark of this verdict, here and below, so
    // lineOf's wording must keep them. The soft vote's wording does not contain them.
    if (first->shared.find("byte vote") != std::string::npos && voteChecks > 0) {
      line += " (for " + std::to_string(voteChecks) + " of the " + std::to_string(count) +
              " the vote passes the check byte)";
    }
    if (first->located) {
      const std::string take = outcome.takes[static_cast<std::size_t>(first->take)].name;
      // Missing records have no copy to point at, so the span runs over the places where they
      // should lie and no reading is named.
      if (records[i].status == Status::kMissing) {
        line += "; they should lie from " + clockText(where.startSeconds) + " to " +
                clockText(where.endSeconds) + " in " + take;
      } else {
        std::string names;
        for (const std::string& r : readings) names += (names.empty() ? "" : ", ") + r;
        // A voted value comes from several copies together, so the copies named are only the
        // nearest ones and not the source of what was saved.
        line += std::string(first->shared.find("byte vote") != std::string::npos
                                ? "; the nearest copies lie"
                                : "; saved from copies") +
                " in " + take + " from " + clockText(where.startSeconds) + " to " +
                clockText(where.endSeconds) + " (" +
                (readings.size() == 1 ? "reading: " : "readings: ") + names + ")";
      }
    }
    // lowest stays at 1 when no byte of the run is weak, and the clause is then left out.
    if (lowest < kSureByte) {
      line += "; the least confident byte, by the soft values: " + twoDecimals(lowest) +
              " (record " + std::to_string(lowestAt.first) + ", byte " +
              std::to_string(lowestAt.second) + ")";
    }
    lines.push_back(line);
    // The loop's own step then moves on to the first record after the run.
    i = last;
  }
  return lines;
}

std::vector<std::string> summaryLines(const Settings& settings, const Outcome& outcome) {
  const std::vector<SideFile>& files = outcome.side.files;
  // Returning here also lets the code below use files.front() without a test.
  if (files.empty()) return {"nothing recovered: no tape file found in any take; no file written"};
  std::vector<std::string> lines;
  // One file written to a plain output needs no tally of files. With a folder even a single file
  // takes the longer form below.
  if (files.size() == 1 && !outcome.toFolder) {
    std::string line = counts(files.front()) + "; " +
                       (outcome.written ? settings.output + " written"
                                        : std::string("nothing recovered, no file written"));
    // Without this remark a header with no records after it would look like an ordinary success.
    if (outcome.written && countReadAsZero(files.front().merge)) {
      line +=
          "; the record count read as 0, so only the header was saved (the count may come from "
          "a false data mark)";
    }
    lines.push_back(line);
    return lines;
  }
  int whole = 0, incomplete = 0, fragments = 0, written = 0;
  for (const SideFile& file : files) {
    // Each comparison adds 1 or 0. Written is counted apart from the three states, as a file of
    // any state may be left unwritten.
    whole += file.status == FileStatus::kWhole;
    incomplete += file.status == FileStatus::kIncomplete;
    fragments += file.status == FileStatus::kFragment;
    written += file.written;
  }
  std::string line = plural(static_cast<int>(files.size()), "tape file", "tape files") + ": " +
                     std::to_string(whole) + " whole, " + std::to_string(incomplete) +
                     " incomplete, " + plural(fragments, "fragment", "fragments") + "; ";
  if (outcome.toFolder) {
    line += std::to_string(written) + " written into " + settings.output;
    // The folder holds this run's set: what an earlier run wrote there and this one did
    // not write again went with it; anything else is named.
    auto names = [](const std::vector<std::string>& list) {
      std::string text;
      for (const std::string& name : list) text += (text.empty() ? "" : ", ") + name;
      return text;
    };
    if (!outcome.removedFiles.empty())
      line += "; removed the earlier run's " + names(outcome.removedFiles);
    lines.push_back(line);
    if (!outcome.otherFiles.empty()) {
      lines.push_back(settings.output + " also holds " + names(outcome.otherFiles) +
                      ", which no rescue wrote there (or which changed since): left as " +
                      (outcome.otherFiles.size() == 1 ? "it is" : "they are"));
    }
    return lines;
  }
  // From here on several files were found but the output is a single file, so only the first can
  // have been written. The lines that follow list the others.
  line += files.front().written ? "file 1 written as " + settings.output : "file 1 not written";
  line += "; -o names one file, so the others are not written";
  lines.push_back(line);
  // Starts at the second file, the first being named above. Each is placed by the first take that
  // holds it, or by none if its list of takes is empty.
  for (std::size_t f = 1; f < files.size(); ++f) {
    const SideFile& file = files[f];
    std::string other = "  file " + std::to_string(file.number) + ": " +
                        plural(static_cast<int>(file.merge.records.size()), "record", "records");
    if (!file.takes.empty()) {
      const FileInTake& in = file.takes.front();
      other +=
          ", in " + outcome.takes[static_cast<std::size_t>(in.take)].name + " at " + span(in.where);
    }
    lines.push_back(other);
  }
  lines.push_back("to write every file: " + outcome.allFilesCommand);
  return lines;
}

std::string rescueText(const Settings& settings, const Outcome& outcome, bool colour) {
  std::string text;
  // The line break is added after visibleText has run, so it does not pass through it with the
  // names.
  auto line = [&text](const std::string& one) { text += visibleText(one) + "\n"; };
  for (const std::string& note : takeNotes(outcome)) line(note);
  for (const std::string& note : deckNotes(outcome)) line(note);
  const bool several = outcome.side.files.size() > 1;
  // The catalogue is also given for a single file when the output is a folder; headings and blank
  // lines appear only with several files.
  if (several || outcome.toFolder) {
    for (const std::string& one : catalogue(outcome)) line(one);
  }
  // The map is our own text (its colours included); the lines carry the takes' names.
  for (const SideFile& file : outcome.side.files) {
    if (several) text += "\n" + visibleText(fileHeading(outcome, file)) + "\n";
    text += recordMap(file.merge, colour, file.fromEnd);
    for (const std::string& one : recordLines(outcome, file)) line(one);
  }
  if (several) text += "\n";
  for (const std::string& one : summaryLines(settings, outcome)) line(one);
  return text;
}

bool colourWanted(int fd) {
  const char* noColour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set, as its convention has it.
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  // An unset TERM does not rule colour out; only "dumb" does.
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // What remains is whether the output is a terminal, so text sent to a file or a pipe gets no
  // colour codes. Nothing here forces colour on.
  return ::isatty(fd) == 1;
}

}  // namespace ddv::rescue
