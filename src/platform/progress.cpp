/*
 * Draws a one-line bar that rewrites itself after a carriage return, and stops the reporting work
 * by exception.
 */
#include "platform/progress.h"

#include <algorithm>
#include <cstdio>

namespace ddv {

void Progress::stage(std::string name) {
  stage_ = std::move(name);
  // No percentage equals -1, so a new stage is drawn at 0 at once.
  shownPercent_ = -1;
  update(0);
}

void Progress::update(double fraction) {
  // Tested before visibility, so work without a bar can be stopped too.
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw Cancelled();
  if (!visible_) return;
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  constexpr int kWidth = 40;
  // 58% fills 58 * 40 / 100 = 23 cells.
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%-12s [%s%s] %3d%%", stage_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), percent);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace ddv
