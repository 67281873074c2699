#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

#include "console/files.h"

namespace vexilor {

// Work over fewer bytes than this ends before a bar would be worth reading.
inline constexpr std::int64_t kProgressThreshold = std::int64_t{4} << 20;

// A one-line bar on standard error, drawn only when that is a terminal and the
// work is long; otherwise every call does nothing.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool terminal, std::int64_t total, std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return enabled_; }
  // Redraws when the bar has moved and a moment has passed since the last drawing.
  void update(std::int64_t done);
  // Erases the bar, so that other output can take its line; the next update draws it again.
  void clear();

 private:
  void draw(std::int64_t done);

  std::ostream& err_;
  bool enabled_;
  std::int64_t total_;
  std::string label_;
  bool drawn_ = false;
  int lastPermille_ = -1;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// Forwards to another store and tells a bar how far the reads have come, for
// engines that read on their own.
class ProgressStore final : public ByteStore {
 public:
  ProgressStore(ByteStore& inner, Position first, ProgressBar& bar) : inner_(inner), first_(first), bar_(bar) {}

  std::int64_t length() const override { return inner_.length(); }
  void readAt(Position position, std::span<std::uint8_t> out) override;
  void writeAt(Position position, std::span<const std::uint8_t> bytes) override { inner_.writeAt(position, bytes); }
  void flush() override { inner_.flush(); }
  void truncate(std::int64_t length) override { inner_.truncate(length); }

 private:
  ByteStore& inner_;
  Position first_;
  ProgressBar& bar_;
};

}  // namespace vexilor
