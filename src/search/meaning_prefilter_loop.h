#pragma once

// The prefilter's loop, built twice: with AVX2 class tests and with plain ones
// (meaning_prefilter_avx2.cpp and meaning_prefilter.cpp). Internal to those two
// files: it uses nothing but its own arrays, so that the AVX2 build of it
// shares no function with the plain one.

#include <cstddef>
#include <cstdint>

namespace vexilor {

struct MeaningPrefilter::State {
  int levels = 0;  // bytes of the text
  int first = -1;
  const int* start = nullptr;  // per level
  const int* stay = nullptr;
  const int* longer = nullptr;  // per key length
  int longestKey = 1;
  std::uint64_t* carry = nullptr;  // per level: positions of the chunk before that reach into this one
  int carryTop = 0;                // the highest level with a carry
  std::uint64_t* masks = nullptr;  // per class, for the chunk numbered in stamps
  std::uint64_t* stamps = nullptr;
  std::uint64_t chunk = 0;
  const std::uint8_t* bitsets = nullptr;  // per class 32 bytes: bit b is byte value b
  const std::uint8_t* lowTables = nullptr;   // per class 32 bytes, AVX2 test: high nibbles 0..7
  const std::uint8_t* highTables = nullptr;  // per class 32 bytes: high nibbles 8..15
};

namespace {

template <typename Masker>
inline std::size_t prefilterLoop(MeaningPrefilter::State& s, Masker& masker, const std::uint8_t* data,
                                 std::size_t chunks, std::uint64_t lastValid, std::uint32_t* out,
                                 std::size_t& count) {
  std::size_t done = 0;
  while (done < chunks && count < MeaningPrefilter::kBatch) {
    const std::uint8_t* p = data + done * 64;
    const std::uint64_t valid = done + 1 == chunks ? lastValid : ~std::uint64_t{0};
    const std::uint64_t stamp = ++s.chunk;
    masker.load(p);
    auto mask = [&](int c) -> std::uint64_t {
      if (c < 0) return 0;
      if (s.stamps[c] != stamp) {
        s.stamps[c] = stamp;
        s.masks[c] = masker.mask(c);
      }
      return s.masks[c];
    };
    std::uint64_t a = mask(s.first) & valid;
    int newTop = 0;
    int level = 1;
    for (; level < s.levels; ++level) {
      if (a == 0 && level > s.carryTop) break;
      // The positions one key length further, this chunk's and those carried in.
      std::uint64_t moved = a << 1 | s.carry[level];
      std::uint64_t out1 = a >> 63;
      if (a != 0) {
        for (int n = 2; n <= s.longestKey; ++n) {
          const std::uint64_t from = a & mask(s.longer[n]);
          moved |= from << n;
          out1 |= from >> (64 - n);
        }
      }
      s.carry[level] = out1;
      if (out1 != 0) newTop = level;
      std::uint64_t next = moved != 0 ? moved & mask(s.start[level]) : 0;
      if (a != 0) next |= a & mask(s.stay[level]);
      a = next & valid;
    }
    s.carryTop = newTop;
    if (level == s.levels) {
      while (a != 0) {
        out[count++] = static_cast<std::uint32_t>(done * 64 + static_cast<std::size_t>(__builtin_ctzll(a)));
        a &= a - 1;
      }
    }
    ++done;
  }
  return done;
}

}  // namespace
}  // namespace vexilor
