#pragma once

// The prefilter's loop, built three times: with AVX-512 class tests, with AVX2
// ones and with plain ones (meaning_prefilter_avx512.cpp, _avx2.cpp and
// meaning_prefilter.cpp). Internal to those files: it uses nothing but its own
// arrays, so that no build of it shares a function with another.

#include <cstddef>
#include <cstdint>

namespace vexilor {

struct MeaningPrefilter::State {
  int levels = 0;  // bytes of the text
  const int* entry = nullptr;  // per byte count r, 1 to levels
  const int* start = nullptr;  // per level
  const int* stay = nullptr;
  const int* longer = nullptr;  // per key length
  const int* empty = nullptr;   // per key length
  bool hasEmpty = false;
  int longestKey = 1;
  std::uint64_t* carry = nullptr;  // per level: positions of the chunk before that reach into this one
  std::uint64_t* levelA = nullptr;  // per chunk: the positions of one level, and of the next
  std::uint64_t* levelB = nullptr;
  std::uint32_t* liveA = nullptr;  // the chunks with positions left, in order
  std::uint32_t* liveB = nullptr;
  std::uint32_t* liveC = nullptr;
  // Per class 128 bytes, the AVX-512 test: byte i holds value i (bit 0) and i + 128 (bit 1).
  const std::uint8_t* permTables = nullptr;
  const std::uint8_t* bitsets = nullptr;  // per class 32 bytes: bit b is byte value b
  const std::uint8_t* lowTables = nullptr;   // per class 32 bytes, AVX2 test: high nibbles 0..7
  const std::uint8_t* highTables = nullptr;  // per class 32 bytes: high nibbles 8..15
};

namespace {

// Level by level over the whole call's chunks: the first step over every
// chunk without a branch (on random bytes a unit may hold the text's first
// byte every hundred or so positions, too often to branch on well), later
// steps only over the chunks something is left in.
template <typename Masker>
inline std::size_t prefilterLoop(MeaningPrefilter::State& s, Masker& masker, const std::uint8_t* data,
                                 std::size_t chunks, std::uint64_t lastValid, std::uint32_t* out,
                                 std::size_t& count) {
  if (chunks == 0) return 0;
  if (chunks > MeaningPrefilter::kChunksPerScan) {
    chunks = MeaningPrefilter::kChunksPerScan;
    lastValid = ~std::uint64_t{0};
  }
  std::uint64_t* a = s.levelA;
  std::uint64_t* b = s.levelB;
  std::uint32_t* live = s.liveA;
  std::uint32_t* next = s.liveB;
  std::uint32_t* spare = s.liveC;
  const std::size_t lastChunk = chunks - 1;
  auto validOf = [&](std::size_t c) { return c == lastChunk ? lastValid : ~std::uint64_t{0}; };
  // Units with an empty text: the next unit may begin after any run of them.
  // The chunk's bytes are loaded. A run of one-byte ones is passed at once: a
  // carry started in it runs through it and lands on the byte after it.
  auto passEmpty = [&](std::uint64_t& moved, std::uint64_t& outBits) {
    const std::uint64_t single = masker.mask(s.empty[1]);
    const std::uint64_t pair = s.longestKey >= 2 ? masker.mask(s.empty[2]) : 0;
    for (;;) {
      std::uint64_t grown = moved;
      const std::uint64_t sum = (grown & single) + single;
      grown |= sum ^ single;
      if (sum < single) outBits |= 1;
      const std::uint64_t fromPair = grown & pair;
      grown |= fromPair << 2;
      outBits |= fromPair >> 62;
      for (int n = 3; n <= s.longestKey; ++n) {
        const std::uint64_t from = grown & masker.mask(s.empty[n]);
        grown |= from << n;
        outBits |= from >> (64 - n);
      }
      if (grown == moved) return;
      moved = grown;
    }
  };
  // One chunk's step: v the positions of the level before, in those carried
  // in from the chunk before; carries out those that reach into the next.
  auto stepAt = [&](std::size_t c, std::uint64_t v, std::uint64_t in, int level, std::uint64_t& carry) {
    masker.load(data + 64 * c);
    std::uint64_t moved = v << 1 | in;
    std::uint64_t outBits = v >> 63;
    for (int n = 2; n <= s.longestKey; ++n) {
      const std::uint64_t from = v & masker.mask(s.longer[n]);
      moved |= from << n;
      outBits |= from >> (64 - n);
    }
    if (s.hasEmpty) passEmpty(moved, outBits);
    carry = outBits;
    std::uint64_t result = moved & masker.mask(s.start[level]);
    if (s.stay[level] >= 0) result |= v & masker.mask(s.stay[level]);
    return result & validOf(c);
  };
  // The units that begin the text and hold its first level + 1 bytes join the
  // positions of level (in b, listed in list) in a pass over every chunk.
  auto addEntries = [&](int level, std::uint64_t* values, std::uint32_t*& list, std::size_t& listCount) {
    const int c0 = s.entry[level + 1];
    if (c0 < 0) return;
    const auto t = masker.test(c0);
    std::size_t merged = 0;
    std::size_t i = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
      masker.load(data + 64 * c);
      const std::uint64_t f = masker.mask(t) & validOf(c);
      if (i < listCount && list[i] == c) {
        values[c] |= f;
        spare[merged++] = static_cast<std::uint32_t>(c);
        ++i;
      } else if (f != 0) {
        values[c] = f;
        spare[merged++] = static_cast<std::uint32_t>(c);
      }
    }
    std::uint32_t* u = list;
    list = spare;
    spare = u;
    listCount = merged;
  };
  std::size_t liveCount = 0;
  int level = 1;
  // The first step in one pass over every chunk, with the fields in locals:
  // the stores into the level arrays could otherwise be the state's.
  const int longestKey = s.longestKey;
  const int* const longer = s.longer;
  if (s.levels > 1) {
    const auto firstTest = masker.test(s.entry[1]);
    const auto pairTest = masker.test(longestKey >= 2 ? longer[2] : -1);
    const auto startTest = masker.test(s.start[1]);
    const int second = s.entry[2];
    const auto secondTest = masker.test(second);
    std::uint64_t in = s.carry[1];
    for (std::size_t c = 0; c < chunks; ++c) {
      masker.load(data + 64 * c);
      const std::uint64_t valid = validOf(c);
      const std::uint64_t v = masker.mask(firstTest) & valid;
      std::uint64_t moved = v << 1 | in;
      std::uint64_t outBits = v >> 63;
      if (longestKey >= 2) {
        const std::uint64_t from = v & masker.mask(pairTest);
        moved |= from << 2;
        outBits |= from >> 62;
      }
      for (int n = 3; n <= longestKey; ++n) {
        const std::uint64_t from = v & masker.mask(longer[n]);
        moved |= from << n;
        outBits |= from >> (64 - n);
      }
      if (s.hasEmpty) passEmpty(moved, outBits);
      in = outBits;
      std::uint64_t result = moved & masker.mask(startTest);
      if (second >= 0) result |= masker.mask(secondTest);
      result &= valid;
      a[c] = result;
      live[liveCount] = static_cast<std::uint32_t>(c);
      liveCount += result != 0 ? 1 : 0;
    }
    s.carry[1] = in;
    level = 2;
  } else {
    const auto wholeTest = masker.test(s.entry[1]);
    for (std::size_t c = 0; c < chunks; ++c) {
      masker.load(data + 64 * c);
      a[c] = masker.mask(wholeTest) & validOf(c);
      live[liveCount] = static_cast<std::uint32_t>(c);
      liveCount += a[c] != 0 ? 1 : 0;
    }
  }
  for (; level < s.levels; ++level) {
    std::size_t nextCount = 0;
    const std::uint64_t carryIn = s.carry[level];
    std::uint64_t lastOut = 0;
    // The chunks with positions left, in order, and those only a carry
    // reaches (from the chunk before, or into chunk 0 from the call before):
    // through units without text a carry runs on from chunk to chunk.
    std::uint64_t pendingIn = carryIn;
    std::size_t pendingChunk = 0;
    std::size_t i = 0;
    for (;;) {
      const bool hasLive = i < liveCount;
      const bool hasCarry = pendingIn != 0 && pendingChunk < chunks;
      if (!hasLive && !hasCarry) break;
      std::size_t c = 0;
      std::uint64_t in = 0;
      std::uint64_t v = 0;
      if (hasCarry && (!hasLive || pendingChunk <= live[i])) {
        c = pendingChunk;
        in = pendingIn;
        if (hasLive && live[i] == c) v = a[live[i++]];
      } else {
        c = live[i++];
        v = a[c];
      }
      std::uint64_t carry = 0;
      b[c] = stepAt(c, v, in, level, carry);
      if (b[c] != 0) next[nextCount++] = static_cast<std::uint32_t>(c);
      if (c == lastChunk) lastOut = carry;
      pendingIn = carry;
      pendingChunk = c + 1;
    }
    s.carry[level] = lastOut;
    addEntries(level, b, next, nextCount);
    std::uint64_t* t = a;
    a = b;
    b = t;
    std::uint32_t* u = live;
    live = next;
    next = u;
    liveCount = nextCount;
  }
  for (std::size_t i = 0; i < liveCount; ++i) {
    const std::size_t c = live[i];
    for (std::uint64_t v = a[c]; v != 0; v &= v - 1)
      out[count++] = static_cast<std::uint32_t>(c * 64 + static_cast<std::size_t>(__builtin_ctzll(v)));
  }
  return chunks;
}

}  // namespace
}  // namespace vexilor
