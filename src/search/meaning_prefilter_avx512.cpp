// Built with AVX-512 (see src/CMakeLists.txt); called only where the processor has it.
#include "search/meaning_prefilter.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "search/meaning_prefilter_loop.h"

namespace vexilor {
namespace {

// A class test on 64 bytes at once: one lookup of the low seven bits of each
// byte in a 128-byte table whose bit 0 says the byte without its top bit is in
// the class and bit 1 the byte with it, then the bit the top bit picks.
class Avx512Masker {
 public:
  explicit Avx512Masker(const MeaningPrefilter::State& s) : s_(s) {}

  void load(const std::uint8_t* p) {
    x_ = _mm512_loadu_si512(p);
    pick_ = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x_), _mm512_set1_epi8(1), _mm512_set1_epi8(2));
  }

  struct Test {
    __m512i low;
    __m512i high;
  };
  Test test(int c) const {
    if (c < 0) return Test{_mm512_setzero_si512(), _mm512_setzero_si512()};
    return Test{_mm512_load_si512(s_.permTables + 128 * c), _mm512_load_si512(s_.permTables + 128 * c + 64)};
  }

  std::uint64_t mask(const Test& t) const {
    return _mm512_test_epi8_mask(_mm512_permutex2var_epi8(t.low, x_, t.high), pick_);
  }

  std::uint64_t mask(int c) const {
    if (c < 0) return 0;
    return mask(test(c));
  }

 private:
  const MeaningPrefilter::State& s_;
  __m512i x_;
  __m512i pick_;
};

}  // namespace

std::size_t prefilterScanAvx512(MeaningPrefilter::State& s, const std::uint8_t* data, std::size_t chunks,
                                std::uint64_t lastValid, std::uint32_t* out, std::size_t& count) {
  Avx512Masker masker(s);
  return prefilterLoop(s, masker, data, chunks, lastValid, out, count);
}

}  // namespace vexilor
#endif
