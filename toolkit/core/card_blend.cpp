// Blending a card's straight-alpha pixels over the destination's, in integer arithmetic.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/core/card_raster.h"

namespace {

#if defined(__SSE2__)
// blend_over for four pixels at once, every channel in a 16-bit lane: the same arithmetic.
void over4(const uint32_t* p4, const unsigned char* q4, uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p4));
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q4));
  // Each pixel's alpha in all four lanes of its channels.
  const __m128i a32 = _mm_srli_epi32(p, 24);
  const __m128i a16 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
  const __m128i full = _mm_set1_epi16(255);
  const __m128i one = _mm_set1_epi16(1);
  auto half = [&](__m128i pc, __m128i qc, __m128i a) {
    const __m128i x =
        _mm_add_epi16(_mm_mullo_epi16(pc, a), _mm_mullo_epi16(qc, _mm_sub_epi16(full, a)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
  };
  const __m128i lo =
      half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero), _mm_unpacklo_epi32(a16, a16));
  const __m128i hi =
      half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero), _mm_unpackhi_epi32(a16, a16));
  const __m128i rgb = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rgb);
}
#endif

}  // namespace

uint32_t xf::blend_over(uint32_t p, uint32_t q) {
  // Red and blue are worked on together, one 16-bit lane each, so that a = 255 gives p's
  // colour and a = 0 q's without a branch; x / 255 is (x + 1 + (x >> 8)) >> 8 for every x
  // up to 255 · 255.
  const uint32_t a = p >> 24;
  const uint32_t na = 255 - a;
  uint32_t rb = (p & 0xFF00FFu) * a + (q & 0xFF00FFu) * na;
  uint32_t g = ((p >> 8) & 0xFFu) * a + ((q >> 8) & 0xFFu) * na;
  rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  g = (g + 1 + (g >> 8)) >> 8;
  return rb | g << 8;
}

void xf::blend_row(const uint32_t* card, const unsigned char* dst, uint32_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Both targets are x86-64, where SSE2 is always there and the blend of the read boxes
  // is most of a cached card's time on the Windows build, which reads from memory.
  for (; i + 4 <= n; i += 4) over4(card + i, dst + i * 4, out + i);
#endif
  for (; i < n; ++i) {
    const unsigned char* q = dst + i * 4;
    const uint32_t word = static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
                          static_cast<uint32_t>(q[2]) << 16;
    out[i] = blend_over(card[i], word);
  }
}
