#pragma once

// Large temporary files for the benchmarks and the baselines a careful C
// programmer writes over them: page-aligned 1 MiB reads with read(2).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "console/aligned_buffer.h"

namespace vexilor::bench {

inline constexpr std::size_t kBaselineBlock = std::size_t{1} << 20;

// A file in the temporary folder, written block by block by fill(block, size)
// and removed at the end. The writes leave it in the page cache.
class TempFile {
 public:
  template <typename Fill>
  TempFile(const std::string& name, std::int64_t size, Fill fill) : size_(size) {
    path_ = (std::filesystem::temp_directory_path() /
             ("vexilor-bench-" + std::to_string(::getpid()) + "-" + name))
                .string();
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path_);
    AlignedBuffer block(kBaselineBlock);
    for (std::int64_t done = 0; done < size;) {
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kBaselineBlock));
      fill(block.data(), count);
      if (::write(fd, block.data(), count) != static_cast<ssize_t>(count)) {
        ::close(fd);
        throw std::runtime_error("cannot write " + path_);
      }
      done += static_cast<std::int64_t>(count);
    }
    ::close(fd);
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  std::int64_t size() const { return size_; }

 private:
  std::string path_;
  std::int64_t size_;
};

// A fill for TempFile: random bytes from seed.
inline auto randomBytes(std::uint64_t seed) {
  return [random = std::mt19937_64(seed)](std::uint8_t* data, std::size_t count) mutable {
    for (std::size_t i = 0; i < count; i += 8) {
      const std::uint64_t word = random();
      std::memcpy(data + i, &word, std::min<std::size_t>(8, count - i));
    }
  };
}

// An open file descriptor, closed at the end.
class Fd {
 public:
  explicit Fd(const std::string& path, int flags = O_RDONLY) : fd_(::open(path.c_str(), flags, 0600)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~Fd() { ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Calls each(data, count) for every block of the file, read from offset 0 into
// buffer + headroom (a page boundary), in 1 MiB reads.
template <typename Each>
void readBlocks(const std::string& path, AlignedBuffer& buffer, std::size_t headroom, Each each) {
  Fd fd(path);
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data() + headroom, kBaselineBlock);
    if (got < 0) throw std::runtime_error("cannot read " + path);
    if (got == 0) return;
    each(buffer.data() + headroom, static_cast<std::size_t>(got));
  }
}

// The limit of any scan of the file: reading it alone.
inline std::int64_t readAlone(const std::string& path) {
  AlignedBuffer buffer(kBaselineBlock);
  std::int64_t total = 0;
  readBlocks(path, buffer, 0, [&](const std::uint8_t* data, std::size_t count) {
    benchmark::DoNotOptimize(data);
    total += static_cast<std::int64_t>(count);
  });
  return total;
}

// read + memmem on each block, the last size - 1 bytes of the block before
// carried in front of it, so that a text across two blocks is found.
inline bool readAndMemmem(const std::string& path, const std::uint8_t* text, std::size_t size) {
  const std::size_t head = roundUpToPage(size);
  AlignedBuffer buffer(head + kBaselineBlock);
  std::size_t carried = 0;
  bool found = false;
  readBlocks(path, buffer, head, [&](const std::uint8_t* data, std::size_t count) {
    if (found) return;
    found = ::memmem(data - carried, carried + count, text, size) != nullptr;
    const std::size_t keep = std::min(size - 1, carried + count);
    std::memmove(buffer.data() + head - keep, data + count - keep, keep);
    carried = keep;
  });
  return found;
}

}  // namespace vexilor::bench
