// Built with AVX2 (see src/CMakeLists.txt); called only where the processor has it.
#include "search/meaning_prefilter.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "search/meaning_prefilter_loop.h"

namespace vexilor {
namespace {

// A class test on 32 bytes at once with two table lookups: the low nibble picks
// a byte whose bits are the high nibbles in the class (one table for high
// nibbles 0..7, one for 8..15; a lookup gives zero where the index's top bit is
// set, which keeps the two apart), then the bit of the high nibble is kept.
class Avx2Masker {
 public:
  explicit Avx2Masker(const MeaningPrefilter::State& s) : s_(s) {}

  void load(const std::uint8_t* p) {
    const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                                          16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i seven = _mm256_set1_epi8(7);
    for (int h = 0; h < 2; ++h) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
      x_[h] = x;
      flipped_[h] = _mm256_xor_si256(x, top);
      bit_[h] = _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(x, 4), seven));
    }
  }

  // A class's two tables, loaded once for a loop.
  struct Test {
    __m256i low;
    __m256i high;
    bool none;
  };
  Test test(int c) const {
    if (c < 0) return Test{_mm256_setzero_si256(), _mm256_setzero_si256(), true};
    return Test{_mm256_load_si256(reinterpret_cast<const __m256i*>(s_.lowTables + 32 * c)),
                _mm256_load_si256(reinterpret_cast<const __m256i*>(s_.highTables + 32 * c)), false};
  }

  std::uint64_t mask(const Test& t) const {
    std::uint64_t result = 0;
    for (int h = 0; h < 2; ++h) {
      const __m256i rows =
          _mm256_or_si256(_mm256_shuffle_epi8(t.low, x_[h]), _mm256_shuffle_epi8(t.high, flipped_[h]));
      const __m256i miss = _mm256_cmpeq_epi8(_mm256_and_si256(rows, bit_[h]), _mm256_setzero_si256());
      result |= static_cast<std::uint64_t>(~static_cast<std::uint32_t>(_mm256_movemask_epi8(miss))) << (32 * h);
    }
    return result;
  }

  std::uint64_t mask(int c) const {
    if (c < 0) return 0;
    return mask(test(c));
  }

 private:
  const MeaningPrefilter::State& s_;
  __m256i x_[2];
  __m256i flipped_[2];
  __m256i bit_[2];
};

}  // namespace

std::size_t prefilterScanAvx2(MeaningPrefilter::State& s, const std::uint8_t* data, std::size_t chunks,
                              std::uint64_t lastValid, std::uint32_t* out, std::size_t& count) {
  Avx2Masker masker(s);
  return prefilterLoop(s, masker, data, chunks, lastValid, out, count);
}

}  // namespace vexilor
#endif
