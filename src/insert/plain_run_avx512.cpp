// Built with AVX-512 (see src/CMakeLists.txt); called only where the processor has it.
#include "insert/plain_run.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>

namespace vexilor {

namespace {

// Each byte looked up in two 128-byte tables by its low seven bits, the top
// bit picking which: the mapped bytes and the special ones of 64 bytes at once.
// Between the special ones the mapped bytes are copied out of a buffer; unit
// writes each special one's unit, or says it is none of its own.

template <typename Unit>
std::size_t runLoop(const PlainRunTables& t, Unit unit, const std::uint8_t* bytes, std::size_t limit,
                    std::uint8_t*& out, bool& stopped) {
  const __m512i map0 = _mm512_loadu_si512(t.map);
  const __m512i map1 = _mm512_loadu_si512(t.map + 64);
  const __m512i map2 = _mm512_loadu_si512(t.map + 128);
  const __m512i map3 = _mm512_loadu_si512(t.map + 192);
  const __m512i special0 = _mm512_loadu_si512(t.special);
  const __m512i special1 = _mm512_loadu_si512(t.special + 64);
  const __m512i special2 = _mm512_loadu_si512(t.special + 128);
  const __m512i special3 = _mm512_loadu_si512(t.special + 192);
  alignas(64) std::uint8_t mapped[128] = {};  // the upper half is only ever copied past the end
  std::uint8_t* o = out;
  std::size_t at = 0;
  stopped = false;
  while (at + 64 <= limit) {
    const __m512i v = _mm512_loadu_si512(bytes + at);
    const __mmask64 high = _mm512_movepi8_mask(v);
    const __m512i m = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(map0, v, map1),
                                             _mm512_permutex2var_epi8(map2, v, map3));
    const __m512i s = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(special0, v, special1),
                                             _mm512_permutex2var_epi8(special2, v, special3));
    std::uint64_t specials = _mm512_movepi8_mask(s);
    if (specials == 0) {
      _mm512_storeu_si512(o, m);
      o += 64;
      at += 64;
      continue;
    }
    _mm512_store_si512(mapped, m);
    std::size_t from = 0;
    for (;;) {
      const std::size_t next = specials == 0 ? 64 : static_cast<std::size_t>(std::countr_zero(specials));
      _mm512_storeu_si512(o, _mm512_loadu_si512(mapped + from));
      o += next - from;
      if (next == 64) {
        at += 64;
        break;
      }
      const std::size_t taken = unit(bytes + at + next, o);
      if (taken == 0) {
        at += next;
        stopped = true;
        out = o;
        return at;
      }
      from = next + taken;
      if (from >= 64) {
        at += from;
        break;
      }
      specials &= ~std::uint64_t{0} << from;
    }
  }
  out = o;
  return at;
}

}  // namespace

std::size_t plainRunAvx512(const PlainRunTables& t, const std::uint8_t* bytes, std::size_t limit,
                           std::uint8_t*& out, bool& stopped) {
  return runLoop(
      t, [&t](const std::uint8_t* u, std::uint8_t*& o) { return plainRunUnit(t, u, o); }, bytes, limit, out,
      stopped);
}

std::size_t matchRunAvx512(const MatchRunTables& t, const std::uint8_t* bytes, std::size_t limit,
                           std::uint8_t*& out, bool& stopped) {
  return runLoop(
      t.run, [&t](const std::uint8_t* u, std::uint8_t*& o) { return matchRunUnit(t, u, o); }, bytes, limit, out,
      stopped);
}

bool plainRunVectorAvailable() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

}  // namespace vexilor

#else

namespace vexilor {
bool plainRunVectorAvailable() { return false; }
std::size_t plainRunAvx512(const PlainRunTables&, const std::uint8_t*, std::size_t, std::uint8_t*&, bool& stopped) {
  stopped = false;
  return 0;
}
std::size_t matchRunAvx512(const MatchRunTables&, const std::uint8_t*, std::size_t, std::uint8_t*&, bool& stopped) {
  stopped = false;
  return 0;
}
}  // namespace vexilor

#endif
