#include "rescue/signal_keeper.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "formats/tape_format.h"

namespace ddv::rescue {

SignalKeeper::SignalKeeper(ByteSource& source) : source_(&source), ring_(kRing), bits_(kBits) {}

SignalKeeper::SignalKeeper(const std::string& path) : path_(path), bits_(kBits) {}

SignalKeeper::SignalKeeper() : ring_(kRing), bits_(kBits) {}

std::size_t SignalKeeper::read(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
  const std::size_t n = source_ != nullptr ? source_->read(offset, into, length) : 0;
  serve(offset, std::span<const std::uint8_t>(into, n));
  return n;
}

void SignalKeeper::serve(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint64_t limit = floor_ + kRing;
  const std::size_t kept =
      offset >= limit
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit - offset));
  for (std::size_t i = 0; i < kept; ++i) ring_[(offset + i) % kRing] = bytes[i];
  if (kept > 0) stored_ = std::max<std::uint64_t>(stored_, offset + kept);
  if (kept < bytes.size()) {
    const std::uint64_t from = offset + kept, to = offset + bytes.size();
    if (!dropped_.empty() && dropped_.back().second >= from)
      dropped_.back().second = std::max(dropped_.back().second, to);
    else
      dropped_.emplace_back(from, to);
  }
  // A stretch dropped wholly before the ring's reach matters no more.
  while (!dropped_.empty() && dropped_.front().second + kRing <= stored_)
    dropped_.erase(dropped_.begin());
}

void SignalKeeper::bit(const DecidedBit& bit) {
  bits_[bitCount_++ % kBits] = bit;
  const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(0, bit.start - 1));
  if (offset > kBehind) floor_ = std::max(floor_, offset - kBehind);
}

bool SignalKeeper::samples(std::int64_t first, std::int64_t last, std::vector<std::uint8_t>& into) {
  // Byte number n is the input's byte n - 1.
  if (first < 1 || last < first) return false;
  const auto from = static_cast<std::uint64_t>(first - 1);
  const auto to = static_cast<std::uint64_t>(last);  // one past the last offset
  into.clear();
  if (path_.empty()) {
    if (to > stored_ || stored_ - from > kRing) return false;
    for (const auto& [a, b] : dropped_)
      if (a < to && from < b) return false;
    for (std::uint64_t at = from; at < to; ++at) into.push_back(ring_[at % kRing]);
    return true;
  }
  // A file that cannot be read gives no signal; the reading goes on as ever.
  try {
    if (!file_.isOpen()) file_.open(path_);
    if (file_.missing()) return false;
    for (std::uint64_t at = from; at < to;) {
      const std::span<const std::uint8_t> bytes = file_.bytesFrom(at);
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), to - at));
      into.insert(into.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      at += n;
    }
  } catch (...) {
    into.clear();
    return false;
  }
  return true;
}

void SignalKeeper::leader(const FramedMark& mark) {
  // A glitch in a leader makes a mark after it too: the files begin once between copies.
  if (files_ == 0 || copySinceCount_) ++files_;
  copySinceCount_ = false;
  anchor_ = mark.start;
  anchorSlot_.reset();
}

bool SignalKeeper::placeAsked(const FramedMark& mark) {
  if (files_ == 0) return false;
  // A copy spans its data mark, 64 bytes and check byte; a gap of zero bytes before the next;
  // the count's 3 bytes and a gap before the first copy.
  constexpr double kGapCells = 8.0 * tape::kCopyGapBytes;
  constexpr double kCountCells = 8.0 * tape::kCountBytes;
  const double cell = static_cast<double>(mark.end - mark.start) / kCopyCells;
  const double pitch = (kCopyCells + kGapCells) * cell;
  if (!(pitch > 0)) return false;
  const double since = static_cast<double>(mark.start - anchor_);
  const int slot =
      anchorSlot_
          ? *anchorSlot_ + static_cast<int>(std::lround(since / pitch))
          : static_cast<int>(std::lround((since - (kCountCells + kGapCells) * cell) / pitch));
  copySinceCount_ = true;
  anchor_ = mark.start;
  anchorSlot_ = slot;
  // Within a slot of either copy: a copy lost before it or a false mark moves the reckoning.
  return std::any_of(asked_.begin(), asked_.end(), [&](const RecordAddress& a) {
    const int first = 2 * (a.record - 1);
    return files_ <= a.file + 1 && slot >= first - 1 && slot <= first + 2;
  });
}

void SignalKeeper::keep(const FramedMark& mark) {
  const bool asked = placeAsked(mark);
  if (failedKept_ < kMostCopies) {
    if (hold(mark)) ++failedKept_;
  } else if (asked && askedKept_ < kMostAsked && hold(mark)) {
    ++askedKept_;
  }
}

bool SignalKeeper::hold(const FramedMark& mark) {
  // The bits from the mark's first to the check byte's last, the newest first.
  std::vector<DecidedBit> bits;
  for (std::size_t n = 0; n < std::min(bitCount_, kBits); ++n) {
    const DecidedBit& b = bits_[(bitCount_ - 1 - n) % kBits];
    if (b.start < mark.start) break;
    if (b.end <= mark.end) bits.push_back(b);
  }
  if (bits.empty()) return false;
  std::reverse(bits.begin(), bits.end());
  CopySignal signal;
  const std::int64_t first = bits.front().start;
  if (!samples(first, mark.end, signal.samples)) return false;
  for (const DecidedBit& b : bits) {
    signal.bits.push_back({static_cast<std::int32_t>(b.start - first),
                           static_cast<std::int32_t>(b.end - first), clarityByte(b.clarity),
                           b.one});
  }
  kept_.emplace_back(mark.start, std::move(signal));
  return true;
}

void SignalKeeper::passed(const FramedMark& mark) {
  if (placeAsked(mark) && askedKept_ < kMostAsked && hold(mark)) ++askedKept_;
  constexpr std::size_t kBitsFromMark = 8 * (kMarkBytes + 1);  // its mark, data and check byte
  if (bitCount_ < kBitsFromMark) return;
  // The copy's bits are the newest: where each of its bytes ended.
  std::vector<double> ends;
  for (std::size_t q = 0; q <= static_cast<std::size_t>(kMarkBytes); ++q) {
    const DecidedBit& last = bits_[(bitCount_ - kBitsFromMark + 8 * q + 7) % kBits];
    ends.push_back(static_cast<double>(last.end));
  }
  if (bits_[(bitCount_ - kBitsFromMark) % kBits].start != mark.start) return;
  const double mean = (ends.back() - ends.front()) / static_cast<double>(ends.size() - 1);
  if (!(mean > 0)) return;
  for (std::size_t q = 1; q < ends.size(); ++q) {
    const double deviation = (ends[q] - ends[q - 1]) / mean - 1;
    flutterSquares_ += deviation * deviation;
    ++flutterBytes_;
  }
}

std::optional<double> SignalKeeper::flutter() const {
  if (flutterBytes_ == 0) return std::nullopt;
  return std::sqrt(flutterSquares_ / static_cast<double>(flutterBytes_));
}

std::optional<CopySignal> SignalKeeper::take(std::int64_t markStart) {
  for (auto& [start, signal] : kept_) {
    if (start == markStart && !signal.bits.empty()) return std::move(signal);
  }
  return std::nullopt;
}

}  // namespace ddv::rescue
