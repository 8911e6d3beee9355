// A whole side: the tape files one after another, the gaps between them, a recording that
// starts or ends inside a file.
#include <algorithm>
#include <cmath>

#include "synth/synth.h"

namespace ddv::synth {
namespace {

// One file with the gap before it: rendered on its own, its gap as the channel's silence
// before it.
struct Piece {
  TapeImage image;
  std::vector<std::int8_t> levels;
  Channel channel;
  double firstSample = 0;  // where it starts on the whole side, in samples
  std::size_t samples = 0;
  std::size_t silentSamples = 0;  // at its start, made digital silence
};

double gapBefore(const Side& side, std::size_t file, const Channel& channel) {
  if (file == 0) return channel.silenceBefore;
  if (side.gaps.empty()) return 3;
  return side.gaps[std::min(file - 1, side.gaps.size() - 1)];
}

std::vector<Piece> piecesOf(const Side& side, const Channel& channel) {
  if (side.files.empty()) throw SynthError("a side holds at least one file");
  for (double gap : side.gaps) {
    if (!(gap >= 0)) throw SynthError("a gap cannot be negative");
  }
  std::vector<Piece> pieces;
  double at = 0;
  for (std::size_t f = 0; f < side.files.size(); ++f) {
    Piece p;
    p.image = layOut(side.files[f].tape, side.files[f].layout);
    p.levels = halfCellLevels(bitsOf(p.image.bytes));
    p.channel = channel;
    p.channel.silenceBefore = gapBefore(side, f, channel);
    p.channel.silenceAfter = f + 1 == side.files.size() ? channel.silenceAfter : 0;
    // Each piece its own noise, so that no two gaps hold the same hiss.
    p.channel.seed = channel.seed + 7919 * f;
    if (f > 0) {  // the play key's thump and clicks belong to the side's start
      p.channel.thumpSteps = 0;
      p.channel.clicks = 0;
    }
    p.firstSample = at;
    p.samples = static_cast<std::size_t>(
        std::ceil(recordingSeconds(p.channel, p.levels.size() / 2) * channel.sampleRate));
    if (side.gapKind == GapKind::Silence) {
      p.silentSamples = std::min(
          p.samples,
          static_cast<std::size_t>(std::floor(p.channel.silenceBefore * channel.sampleRate)));
    }
    at += static_cast<double>(p.samples);
    pieces.push_back(std::move(p));
  }
  return pieces;
}

// The sample of the whole side at which cell `cells` of a piece begins.
double sampleAt(const Piece& p, double cells) {
  return p.firstSample + cellTime(p.channel, cells) * p.channel.sampleRate;
}

const CopyPlace& copyAt(const std::vector<Piece>& pieces, const SidePlace& place) {
  if (place.file < 1 || place.file > static_cast<int>(pieces.size())) {
    throw SynthError("the side has no file " + std::to_string(place.file));
  }
  for (const CopyPlace& c : pieces[static_cast<std::size_t>(place.file - 1)].image.copies) {
    if (c.record == place.record && c.copy == place.copy) return c;
  }
  throw SynthError("file " + std::to_string(place.file) + " has no copy " +
                   std::to_string(place.copy) + " of record " + std::to_string(place.record));
}

// The recording's first and last sample (one past) on the whole side.
std::pair<double, double> cutOf(const Side& side, const std::vector<Piece>& pieces) {
  double first = 0;
  double last = pieces.back().firstSample + static_cast<double>(pieces.back().samples);
  if (side.startAt) {
    const Piece& p = pieces[static_cast<std::size_t>(side.startAt->file - 1)];
    first = std::floor(sampleAt(p, 8.0 * static_cast<double>(copyAt(pieces, *side.startAt).gap)));
  }
  if (side.endAfter) {
    const Piece& p = pieces[static_cast<std::size_t>(side.endAfter->file - 1)];
    // A byte of the gap after the copy, so that its last bit is decided.
    const double end =
        8.0 * static_cast<double>(copyAt(pieces, *side.endAfter).mark + kCheckBytePlace + 2);
    last = std::ceil(sampleAt(p, end));
  }
  if (last <= first) throw SynthError("the recording would end before it starts");
  return {first, last};
}

}  // namespace

SideMap mapSide(const Side& side, const Channel& channel) {
  const std::vector<Piece> pieces = piecesOf(side, channel);
  const auto [first, last] = cutOf(side, pieces);
  SideMap map;
  map.sampleRate = channel.sampleRate;
  map.samples = static_cast<std::uint64_t>(last - first);
  for (std::size_t f = 0; f < pieces.size(); ++f) {
    const Piece& p = pieces[f];
    FileOnSide file;
    file.number = static_cast<int>(f + 1);
    file.input = side.files[f].input;
    file.records = static_cast<int>(side.files[f].tape.records.size());
    file.leaderSample = sampleAt(p, 0) - first;
    file.countSample = sampleAt(p, 8.0 * static_cast<double>(p.image.firstMark)) - first;
    file.endSample = file.countSample;
    for (const CopyPlace& c : p.image.copies) {
      CopyOnSide copy;
      copy.record = c.record;
      copy.copy = c.copy;
      copy.startSample = sampleAt(p, 8.0 * static_cast<double>(c.mark)) - first;
      copy.endSample = sampleAt(p, 8.0 * static_cast<double>(c.mark + kCheckBytePlace + 1)) - first;
      file.endSample = copy.endSample;
      file.copies.push_back(copy);
    }
    if (p.image.copies.empty()) file.endSample = sampleAt(p, 8.0 * (p.image.firstMark + 3)) - first;
    const double held = static_cast<double>(map.samples);
    if (file.endSample <= 0 || file.countSample >= held) {
      file.held = "outside";
    } else if (file.countSample < 0) {
      file.held = "starts before the recording";
    } else if (file.endSample > held) {
      file.held = "ends after the recording";
    } else {
      file.held = "whole";
    }
    map.files.push_back(file);
  }
  return map;
}

SideMap recordSide(const Side& side, const Channel& channel,
                   const std::function<void(std::span<const float>)>& out) {
  const SideMap map = mapSide(side, channel);
  const std::vector<Piece> pieces = piecesOf(side, channel);
  const auto [first, last] = cutOf(side, pieces);
  for (const Piece& p : pieces) {
    const double from = std::max(first, p.firstSample);
    const double to = std::min(last, p.firstSample + static_cast<double>(p.samples));
    if (to <= from) continue;
    std::vector<float> wave = renderWaveform(p.levels, p.channel);
    wave.resize(p.samples);
    std::fill(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(p.silentSamples), 0.0f);
    const auto a = static_cast<std::size_t>(from - p.firstSample);
    const auto b = static_cast<std::size_t>(to - p.firstSample);
    out(std::span<const float>(wave).subspan(a, b - a));
  }
  return map;
}

}  // namespace ddv::synth
