/*
 * Builds the lookup tables for the class tests of find by meaning and picks the scan loop that
 * uses them. The constructor settles the build, copies the class lists, sizes the work arrays and
 * enters the bytes of each class in four table forms. scan then hands the same state to the
 * AVX-512, AVX2 or plain version of the loop, so the state carries over from one call to the next.
 */
#include "search/meaning_prefilter.h"

#include <cstring>

#include "search/meaning_prefilter_loop.h"

namespace vexilor {

// These two may run only where available has confirmed the instructions; scan relies on the
// constructor for that and does not ask again.
std::size_t prefilterScanAvx2(MeaningPrefilter::State& s, const std::uint8_t* data, std::size_t chunks,
                              std::uint64_t lastValid, std::uint32_t* out, std::size_t& count);
std::size_t prefilterScanAvx512(MeaningPrefilter::State& s, const std::uint8_t* data, std::size_t chunks,
                                std::uint64_t lastValid, std::uint32_t* out, std::size_t& count);

namespace {

// The plain class test, for processors without AVX2.
class PlainMasker {
 public:
  explicit PlainMasker(const MeaningPrefilter::State& s) : s_(s) {}
  void load(const std::uint8_t* p) { p_ = p; }
  using Test = int;
  Test test(int c) const { return c; }
  // Bit j of the result tells whether byte j behind load's pointer is in class c; a negative c
  // means no class and gives 0. load must come first, with 64 bytes readable. A byte 0x41 is
  // looked up as bit 1 of set[8].
  std::uint64_t mask(int c) const {
    if (c < 0) return 0;
    const std::uint8_t* set = s_.bitsets + 32 * c;
    std::uint64_t result = 0;
    for (int j = 0; j < 64; ++j) result |= static_cast<std::uint64_t>(set[p_[j] >> 3] >> (p_[j] & 7) & 1) << j;
    return result;
  }

 private:
  const MeaningPrefilter::State& s_;
  const std::uint8_t* p_ = nullptr;
};

}  // namespace

// The state's arrays, kept beside it.
struct PrefilterStore {
  std::vector<int> entry, start, stay, longer, empty;
  std::vector<std::uint64_t> carry, levelA, levelB;
  std::vector<std::uint32_t> liveA, liveB, liveC;
  std::vector<std::uint8_t> tables;  // 32-byte aligned: bit sets, low tables, high tables
};

bool MeaningPrefilter::available(Build build) {
#if defined(__x86_64__)
  switch (build) {
    case Build::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
    case Build::Avx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
#else
  return build == Build::Plain || build == Build::Best;
#endif
}

MeaningPrefilter::MeaningPrefilter(const SpellingClasses& classes, Build build)
    : state_(std::make_unique<State>()), store_(std::make_unique<PrefilterStore>()), build_(build) {
  if (build_ == Build::Best) {
    build_ = available(Build::Avx512) ? Build::Avx512 : available(Build::Avx2) ? Build::Avx2 : Build::Plain;
  }
  // A named build that the processor lacks goes straight to Plain, not to the next best one.
  if (!available(build_)) build_ = Build::Plain;
  State& s = *state_;
  PrefilterStore& st = *store_;
  const std::size_t count = classes.classes.size();
  // The state holds bare pointers into these copies, so the vectors must not be resized once
  // data() has been taken.
  st.entry = classes.entry;
  st.start = classes.start;
  st.stay = classes.stay;
  st.longer = classes.longer;
  st.empty = classes.empty;
  s.levels = static_cast<int>(classes.start.size());
  s.entry = st.entry.data();
  s.start = st.start.data();
  s.stay = st.stay.data();
  s.longer = st.longer.data();
  s.empty = st.empty.data();
  s.hasEmpty = classes.hasEmpty;
  s.longestKey = static_cast<int>(classes.longestKey);
  st.carry.assign(classes.start.size() + 1, 0);
  s.carry = st.carry.data();
  st.levelA.assign(kChunksPerScan, 0);
  st.levelB.assign(kChunksPerScan, 0);
  st.liveA.assign(kChunksPerScan, 0);
  st.liveB.assign(kChunksPerScan, 0);
  st.liveC.assign(kChunksPerScan, 0);
  s.levelA = st.levelA.data();
  s.levelB = st.levelB.data();
  s.liveA = st.liveA.data();
  s.liveB = st.liveB.data();
  s.liveC = st.liveC.data();
  // Each class takes 128 bytes for perm and 32 for each of the other three tables; the 64 spare
  // bytes let base move up to a 64-byte boundary.
  st.tables.assign((3 * 32 + 128) * count + 64, 0);
  std::uint8_t* base = st.tables.data();
  base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
  std::uint8_t* perm = base;
  std::uint8_t* bitsets = base + 128 * count;
  std::uint8_t* low = bitsets + 32 * count;
  std::uint8_t* high = bitsets + 64 * count;
  for (std::size_t c = 0; c < count; ++c) {
    for (int b = 0; b < 256; ++b) {
      if (!classHas(classes.classes[c], static_cast<std::uint8_t>(b))) continue;
      // A member byte goes into every form. For b = 0x85 that is bit 5 of byte 16 in bitsets, bit
      // 1 at index 5 in perm, and, its row being 8, bit 0 at places 5 and 21 of the high table.
      bitsets[32 * c + static_cast<std::size_t>(b >> 3)] |= static_cast<std::uint8_t>(1 << (b & 7));
      perm[128 * c + static_cast<std::size_t>(b & 127)] |= static_cast<std::uint8_t>(b < 128 ? 1 : 2);
      const int nibble = b & 15;
      const int row = b >> 4;
      std::uint8_t* table = row < 8 ? low : high;
      // The same 16 bytes in both lanes: the lookup works per lane.
      for (int lane = 0; lane < 2; ++lane)
        table[32 * c + static_cast<std::size_t>(16 * lane + nibble)] |= static_cast<std::uint8_t>(1 << (row & 7));
    }
  }
  s.permTables = perm;
  s.bitsets = bitsets;
  s.lowTables = low;
  s.highTables = high;
}

// Defined here, where State and PrefilterStore are complete types, as unique_ptr needs them to be
// for deleting.
MeaningPrefilter::~MeaningPrefilter() = default;

std::size_t MeaningPrefilter::scan(const std::uint8_t* data, std::size_t chunks, std::uint64_t lastValid,
                                   std::uint32_t* out, std::size_t& count) {
#if defined(__x86_64__)
  if (build_ == Build::Avx512) return prefilterScanAvx512(*state_, data, chunks, lastValid, out, count);
  if (build_ == Build::Avx2) return prefilterScanAvx2(*state_, data, chunks, lastValid, out, count);
#endif
  PlainMasker masker(*state_);
  return prefilterLoop(*state_, masker, data, chunks, lastValid, out, count);
}

}  // namespace vexilor
