/*
 * Draws a progress bar that is rewritten on one terminal line, and lets a byte store drive it
 * through its reads. update decides whether a drawing is due, draw writes the line and clear
 * erases it; drawn_ tells whether a bar is on the screen.
 */
#include "batch/progress_bar.h"

#include <algorithm>
#include <ostream>

namespace vexilor {
namespace {

constexpr int kBarWidth = 40;
// Redrawing more often only costs time; the eye sees no difference.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressBar::ProgressBar(std::ostream& err, bool terminal, std::int64_t total, std::string label)
    : err_(err), enabled_(terminal && total > kProgressThreshold), total_(total), label_(std::move(label)) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::update(std::int64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The division relies on enabled_, which is set only for a total above the threshold and so
  // never for zero.
  const int permille = static_cast<int>(std::clamp<std::int64_t>(done, 0, total_) * 1000 / total_);
  if (drawn_ && (permille == lastPermille_ || now - lastDrawn_ < kRedrawInterval)) return;
  lastDrawn_ = now;
  // Must be set before draw, which takes the printed percentage from it.
  lastPermille_ = permille;
  draw(done);
}

void ProgressBar::draw(std::int64_t done) {
  const std::int64_t clamped = std::clamp<std::int64_t>(done, 0, total_);
  const int filled = static_cast<int>(clamped * kBarWidth / total_);
  std::string line = "\r" + label_ + " [" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                     std::to_string(lastPermille_ / 10) + "% of " + std::to_string(total_ >> 20) + " MiB";
  err_ << line << std::flush;
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  // Carriage return, then erase to the end of the line.
  err_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

void ProgressStore::readAt(Position position, std::span<std::uint8_t> out) {
  inner_.readAt(position, out);
  // Counts up to the end of this read: 16 bytes read at first_ report 16, not 0.
  bar_.update(position - first_ + static_cast<std::int64_t>(out.size()));
}

}  // namespace vexilor
