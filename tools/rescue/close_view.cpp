#include "rescue/close_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/tape_format.h"
#include "rescue/html_page.h"

namespace ddv::rescue {
namespace {

// A row of the view: eight bytes, a cell of kCellUnits each; above the cells each byte in
// hex, in them the signal, under them the bits.
constexpr int kRowBytes = 8;
constexpr int kCellUnits = 10;
constexpr int kLabelUnits = 34;
constexpr int kRowHeight = 64;
constexpr int kHexBase = 11;
constexpr int kSignalTop = 15, kSignalHeight = 32;
constexpr int kBitsBase = 58;
constexpr int kWeakLine = 61;
// The signal is drawn where it moves this far (of kSignalHeight): the flats' jitter is not.
constexpr int kStep = 2;
// A bit decided less clearly than this (of 255) is marked under its cell.
constexpr int kUnclear = 64;

std::string unit(double value) { return svgNumber(value, 1); }

}  // namespace

std::string closeViewSvg(const ViewSignal& view, const ViewRecord& record) {
  const RecordBytes& saved = record.saved;
  const CopySignal& signal = view.signal;
  const std::vector<KeptBit>& bits = signal.bits;
  const int bytes = std::min<int>(tape::kCopyBytes, static_cast<int>(bits.size()) / 8);
  const int rows = (bytes + kRowBytes - 1) / kRowBytes;
  const int width = kLabelUnits + kRowBytes * 8 * kCellUnits + 4;
  std::string out = "<svg class=\"signal\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(rows * kRowHeight) + "\" width=\"" + std::to_string(width) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\">";
  for (int row = 0; row < rows; ++row) {
    const int firstByte = row * kRowBytes;
    const int lastByte = std::min(bytes, firstByte + kRowBytes);  // one past
    const std::size_t b0 = static_cast<std::size_t>(firstByte) * 8;
    const std::size_t b1 = static_cast<std::size_t>(lastByte) * 8;
    const double from = bits[b0].start;
    const double to = bits[b1 - 1].end + 1.0;
    const double cells = static_cast<double>(b1 - b0);
    const double scale = cells * kCellUnits / std::max(1.0, to - from);
    const auto x = [&](double sample) { return kLabelUnits + (sample - from) * scale; };
    const auto cellStart = [&](std::size_t b) { return x(bits[b].start); };
    const auto cellEnd = [&](std::size_t b) {
      return b + 1 < b1 ? x(bits[b + 1].start) : x(bits[b].end + 1.0);
    };
    out += "<g transform=\"translate(0," + std::to_string(row * kRowHeight) + ")\">";
    out += "<text class=\"row\" x=\"0\" y=\"" + std::to_string(kSignalTop + kSignalHeight / 2 + 4) +
           "\">" + (firstByte == 0 ? std::string("mark") : std::to_string(firstByte)) + "</text>";

    // The bytes: where the copies disagree marked behind their cells, more strongly where
    // this one differs from the bytes saved.
    std::string hex;
    for (int q = firstByte; q < lastByte; ++q) {
      unsigned value = 0;
      for (std::size_t b = static_cast<std::size_t>(q) * 8; b < static_cast<std::size_t>(q) * 8 + 8;
           ++b)
        value = (value << 1) | (bits[b].one ? 1u : 0u);
      const bool differs = q >= 1 && q <= tape::kRecordBytes
                               ? value != saved[static_cast<std::size_t>(q - 1)]
                               : q == tape::kCopyBytes - 1 && value != checkByteOf(saved);
      const double left = cellStart(static_cast<std::size_t>(q) * 8);
      const double right = cellEnd(static_cast<std::size_t>(q) * 8 + 7);
      const bool disputed = q >= 1 && record.disputed[static_cast<std::size_t>(q - 1)];
      if (differs || disputed) {
        out += "<rect class=\"" + std::string(differs ? "differs" : "disputed") + "\" x=\"" +
               unit(left) + "\" y=\"0\" width=\"" + unit(right - left) + "\" height=\"" +
               std::to_string(kRowHeight - 2) + "\"/>";
      }
      char text[4];
      std::snprintf(text, sizeof text, "%02x", value);
      hex +=
          "<text x=\"" + unit((left + right) / 2) + "\"" +
          (q == 0 || q == tape::kCopyBytes - 1 ? std::string(" class=\"frame\"") : std::string()) +
          ">" + text + "</text>";
    }
    out += "<g class=\"hex\" transform=\"translate(0," + std::to_string(kHexBase) + ")\">" + hex +
           "</g>";
    out += "<rect class=\"cells\" x=\"" + std::to_string(kLabelUnits) + "\" y=\"" +
           std::to_string(kSignalTop) + "\" width=\"" + unit(cells * kCellUnits) + "\" height=\"" +
           std::to_string(kSignalHeight) + "\"/>";

    // The cells' boundaries: where each bit's window began.
    std::string d;
    double at = 0;
    for (std::size_t b = b0 + 1; b < b1; ++b) {
      const double bx = cellStart(b);
      d += (d.empty() ? "M" + unit(bx) + " " + std::to_string(kSignalTop)
                      : "m" + unit(bx - at) + " -" + std::to_string(kSignalHeight)) +
           "v" + std::to_string(kSignalHeight);
      at = bx;
    }
    if (!d.empty()) out += "<path class=\"bounds\" d=\"" + d + "\"/>";

    // The signal, a unit of width at a time: where it moved at least kStep from where it was
    // drawn, a stroke to where the unit's last sample lies (flats' jitter left out, edges in).
    const auto y = [](int sample) {
      return static_cast<int>(std::lround(kSignalTop + kSignalHeight / 2.0 -
                                          (sample - 128) * (kSignalHeight - 2) / 256.0));
    };
    const auto firstSample = static_cast<std::size_t>(std::max(0.0, from));
    const auto lastSample = std::min(signal.samples.size(), static_cast<std::size_t>(to));
    if (firstSample < lastSample) {
      int current = y(signal.samples[firstSample]);
      std::string wave = "M" + std::to_string(kLabelUnits) + " " + std::to_string(current);
      int pending = 0;
      int column = 0;
      std::size_t s = firstSample;
      while (s < lastSample) {
        int last = current;
        while (s < lastSample &&
               static_cast<int>((static_cast<double>(s) - from) * scale) <= column)
          last = y(signal.samples[s++]);
        if (std::abs(last - current) >= kStep) {
          if (pending > 0) wave += "h" + std::to_string(pending);
          wave += "V" + std::to_string(last);
          current = last;
          pending = 0;
        }
        ++pending;
        ++column;
      }
      out += "<path class=\"wave\" d=\"" + wave + "\"/>";
    }

    // The bits taken, each in its cell; those decided unclearly marked under it.
    std::string xs, taken, weak;
    for (std::size_t b = b0; b < b1; ++b) {
      const double middle = (cellStart(b) + cellEnd(b)) / 2;
      // Appended piece by piece: GCC 12 warns falsely of a C string plus a string here.
      if (!xs.empty()) xs += ' ';
      xs += std::to_string(std::lround(middle));
      taken += bits[b].one ? '1' : '0';
      if (bits[b].clarity < kUnclear)
        weak += "M" + unit(middle - 3) + " " + std::to_string(kWeakLine) + "h6";
    }
    out += "<text class=\"bits\" x=\"" + xs + "\" y=\"" + std::to_string(kBitsBase) + "\">" +
           taken + "</text>";
    if (!weak.empty()) out += "<path class=\"unclear\" d=\"" + weak + "\"/>";

    // A break in the take's signal within the copy, where it lies.
    const double length = std::max(1e-9, view.endSeconds - view.startSeconds);
    for (const double t : view.breaks) {
      const double sample =
          bits.front().start +
          (t - view.startSeconds) / length *
              (bits[static_cast<std::size_t>(bytes) * 8 - 1].end - bits.front().start);
      if (sample < from || sample >= to) continue;
      out += "<path class=\"break\" d=\"M" + unit(x(sample)) + " " +
             std::to_string(kSignalTop - 3) + "v" + std::to_string(kSignalHeight + 6) +
             "\"><title>the signal breaks here</title></path>";
    }
    out += "</g>";
  }
  out += "</svg>";
  return out;
}

}  // namespace ddv::rescue
