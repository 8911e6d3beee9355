/*
 * Turns a stream of 8-bit samples into edge times and later replays them as pulse lengths. Each
 * sample updates the latest centre crossings, and a swing far enough past the centre commits the
 * matching one as an edge. Edges are stored as variable-length differences in memory, spilling to
 * a scratch file in blocks. Building the image decodes the spilled bytes first, then those in
 * memory, because each time is a running sum.
 */
#include "rescue/pulse_tap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/command_line.h"
#include "prep/pulse_image.h"

namespace ddv::rescue {
namespace {

constexpr int kCentre = 128;
constexpr int kBeyond = 12;  // a fifth of prep's smaller swing, 60
constexpr double kSteps = 256;
constexpr std::size_t kHeld = 1 << 20;

}  // namespace

void PulseTap::push(const std::uint8_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, ++at_) {
    const int s = samples[i];
    const int p = previous_;
    previous_ = s;
    if (p <= kCentre && s > kCentre) {
      // Linear interpolation between the previous sample and this one: from 68 to 188 the centre
      // lies halfway, so the crossing is at at_ - 0.5.
      rise_ = static_cast<double>(at_) - 1 + double(kCentre - p) / double(s - p);
    } else if (p >= kCentre && s < kCentre) {
      fall_ = static_cast<double>(at_) - 1 + double(p - kCentre) / double(p - s);
    }
    // Levels from 117 to 139 change nothing, so noise around the centre adds no edge; a later
    // recrossing just replaces the remembered time.
    if (level_ <= 0 && s >= kCentre + kBeyond) {
      if (level_ == 0) firstRises_ = true;
      level_ = 1;
      keep(rise_);
    } else if (level_ >= 0 && s <= kCentre - kBeyond) {
      level_ = -1;
      keep(fall_);
    }
  }
}

void PulseTap::keep(double at) {
  // A first sample already high gives a crossing at -1, which is clamped to 0.
  const auto step = static_cast<std::uint64_t>(std::llround(std::max(0.0, at) * kSteps));
  const std::uint64_t delta = step > lastStep_ ? step - lastStep_ : 0;
  lastStep_ += delta;
  store(delta);
  ++edges_;
}

void PulseTap::store(std::uint64_t delta) {
  // Low seven bits go first, the high bit meaning more follow: 300 becomes 0xAC 0x02. A zero
  // difference still writes one byte, so its edge is kept.
  do {
    const auto low = static_cast<std::uint8_t>(delta & 0x7f);
    delta >>= 7;
    held_.push_back(delta != 0 ? (low | 0x80) : low);
  } while (delta != 0);
  if (held_.size() < kHeld || lost_) return;
  if (!spill_) spill_ = std::make_unique<ScratchFile>();
  if (!spill_->usable() || !spill_->append(held_.data(), held_.size())) {
    lost_ = true;
    held_.clear();
    held_.shrink_to_fit();
    return;
  }
  held_.clear();
}

std::vector<std::uint8_t> PulseTap::image(const std::function<double(double)>& takeSampleAt,
                                          std::uint32_t takeRate, std::uint64_t takeFrames) const {
  if (edges_ == 0 || lost_) return {};
  // The level before the first edge is the other one.
  prep::PulseImageWriter writer(takeRate, !firstRises_,
                                "deduvidiro " + std::string(suiteVersion()));
  std::uint64_t last = 0;  // the last edge, in the take's samples
  auto pulseTo = [&](std::uint64_t edge) {
    // No pulse is shorter than a sample: edges closer than that keep their order and count.
    edge = std::max(edge, last + 1);
    std::uint64_t length = edge - last;
    writer.add(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max())));
    last = edge;
  };
  // These outlive each decode call, since a number may straddle two blocks.
  std::uint64_t step = 0, delta = 0;
  int shift = 0;
  auto decode = [&](const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      delta |= static_cast<std::uint64_t>(bytes[i] & 0x7f) << shift;
      shift += 7;
      if (bytes[i] & 0x80) continue;
      step += delta;
      delta = 0;
      shift = 0;
      const double at = takeSampleAt(static_cast<double>(step) / kSteps);
      const auto edge = static_cast<std::uint64_t>(std::llround(std::max(0.0, at)));
      pulseTo(edge);
    }
  };
  if (spill_) {
    std::vector<std::uint8_t> block(1 << 16);
    for (std::size_t at = 0; at < spill_->size(); at += block.size()) {
      const std::size_t n = std::min(block.size(), spill_->size() - at);
      if (!spill_->readAt(at, block.data(), n)) return {};
      decode(block.data(), n);
    }
  }
  decode(held_.data(), held_.size());
  if (takeFrames > last) pulseTo(takeFrames);
  return writer.finish();
}

}  // namespace ddv::rescue
