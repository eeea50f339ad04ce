/*
 * Turns rows of 4-byte pixels into the three planes of YUV 4:2:0, two rows at a time, so that each
 * pass writes two luma rows and one row of U and V. With SSE2 and two rows present, convertFast
 * does eight columns per step and reports how far it got; convertPlain then finishes the remaining
 * columns and handles any single bottom row. Both paths use the same integer weights and rounding.
 * For example, white (255, 255, 255) gives Y = ((220 x 255 + 128) >> 8) + 16 = 235 and U = V =
 * 128.
 */
#include "platform/image/YuvConversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirovale {

namespace {

// The fixed-point BT.601 studio-range weights, scaled by 256.
inline std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// The blue weights sum to zero (112 - 38 - 74), so any grey gives exactly 128; redDifference below
// does the same with 112 - 94 - 18.
inline std::uint8_t blueDifference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline std::uint8_t redDifference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Two rows (the second may be the first again at an odd bottom edge) from column `x` on.
void convertPlain(const std::uint8_t* top, const std::uint8_t* bottom, int x, int width, int ri, int bi,
                  std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v, bool twoRows) {
  // `x` arrives even (0, or the multiple of 8 convertFast returns), so `x / 2` is this pair's
  // chroma column.
  for (; x < width; x += 2) {
    // A lone last column of an odd width averages one pixel per row instead of two.
    int columns = x + 1 < width ? 2 : 1;
    int r = 0, g = 0, b = 0, n = 0;
    for (int i = 0; i < columns; ++i) {
      const std::uint8_t* p = top + (x + i) * 4;
      yTop[x + i] = luma(p[ri], p[1], p[bi]);
      r += p[ri], g += p[1], b += p[bi], ++n;
      // When `twoRows` is false, `yBottom` is the same row as `yTop`, so skipping this avoids
      // writing that row twice.
      if (twoRows) {
        const std::uint8_t* q = bottom + (x + i) * 4;
        yBottom[x + i] = luma(q[ri], q[1], q[bi]);
        r += q[ri], g += q[1], b += q[bi], ++n;
      }
    }
    // Rounded mean over the 1, 2 or 4 pixels summed: red values 10, 11, 12, 13 give (46 + 2) / 4 =
    // 12.
    r = (r + n / 2) / n, g = (g + n / 2) / n, b = (b + n / 2) / n;
    u[x / 2] = blueDifference(r, g, b);
    v[x / 2] = redDifference(r, g, b);
  }
}

#if defined(__SSE2__)
// Eight pixels of two rows at a time; answers the columns done.
int convertFast(const std::uint8_t* top, const std::uint8_t* bottom, int width, bool blueFirst, std::uint8_t* yTop,
                std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  // Masks the low byte of each 32-bit pixel, after shifting the wanted channel down to it.
  const __m128i low8 = _mm_set1_epi32(0xff);
  const __m128i round = _mm_set1_epi16(128);
  const __m128i lumaOffset = _mm_set1_epi16(16);
  // Channels of 8 pixels as 16-bit lanes.
  auto channels = [&](const std::uint8_t* at, __m128i& r, __m128i& g, __m128i& b) {
    __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    // Byte 0 of each pixel; the fourth byte is never extracted. Values of at most 255 pass the
    // signed 32-to-16 pack unchanged.
    __m128i first = _mm_packs_epi32(_mm_and_si128(p0, low8), _mm_and_si128(p1, low8));
    g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), low8), _mm_and_si128(_mm_srli_epi32(p1, 8), low8));
    __m128i third = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), low8), _mm_and_si128(_mm_srli_epi32(p1, 16), low8));
    r = blueFirst ? third : first;
    b = blueFirst ? first : third;
  };
  // Luma fits unsigned 16-bit lanes: at most 220 x 255.
  auto lumaOf = [&](__m128i r, __m128i g, __m128i b) {
    __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)), _mm_mullo_epi16(g, _mm_set1_epi16(129))),
                                _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), round));
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), lumaOffset);
  };
  // Sums of horizontal pairs, in the low four lanes.
  auto pairs = [&](__m128i a) {
    // Shifting left then arithmetic-right isolates the even 16-bit lane of each 32-bit pair. The
    // values, at most 510, stay positive.
    __m128i even = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    __m128i odd = _mm_srai_epi32(a, 16);
    // The four pair sums go into the low lanes and the high lanes become zero, which is why only
    // four U and four V bytes are kept.
    return _mm_packs_epi32(_mm_add_epi32(even, odd), _mm_setzero_si128());
  };
  int x = 0;
  // Each step loads 32 bytes per row, so the loop stops before any read past `width` pixels.
  for (; x + 8 <= width; x += 8) {
    __m128i r0, g0, b0, r1, g1, b1;
    channels(top + x * 4, r0, g0, b0);
    channels(bottom + x * 4, r1, g1, b1);
    __m128i y0 = lumaOf(r0, g0, b0), y1 = lumaOf(r1, g1, b1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + x), _mm_packus_epi16(y0, y0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + x), _mm_packus_epi16(y1, y1));
    // Averages of each 2 x 2 block, rounded.
    const __m128i two = _mm_set1_epi16(2);
    // Rounded mean of the 2 x 2 block: (sum + 2) >> 2, matching convertPlain's (sum + n / 2) / n
    // for n = 4.
    __m128i r = _mm_srli_epi16(_mm_add_epi16(pairs(_mm_add_epi16(r0, r1)), two), 2);
    __m128i g = _mm_srli_epi16(_mm_add_epi16(pairs(_mm_add_epi16(g0, g1)), two), 2);
    __m128i b = _mm_srli_epi16(_mm_add_epi16(pairs(_mm_add_epi16(b0, b1)), two), 2);
    // Chroma sums stay within signed 16 bits: at most 112 x 255.
    __m128i cb = _mm_sub_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(112)),
                               _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(38)), _mm_mullo_epi16(g, _mm_set1_epi16(74))));
    __m128i cr = _mm_sub_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(112)),
                               _mm_add_epi16(_mm_mullo_epi16(g, _mm_set1_epi16(94)), _mm_mullo_epi16(b, _mm_set1_epi16(18))));
    // An arithmetic shift keeps negative sums negative before 128 is added back.
    cb = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(cb, round), 8), round);
    cr = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(cr, round), 8), round);
    __m128i packed = _mm_packus_epi16(cb, cr);  // four U in bytes 0-3, four V in bytes 8-11
    int us = _mm_cvtsi128_si32(packed);
    int vs = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    // The stores go through memcpy because `u + x / 2` has no alignment guarantee.
    __builtin_memcpy(u + x / 2, &us, 4);
    __builtin_memcpy(v + x / 2, &vs, 4);
  }
  return x;
}
#endif

}  // namespace

void convertToYuv420(const std::uint8_t* pixels, std::size_t stride, int width, int height, bool blueFirst,
                     const YuvPlanes& planes) {
  // Only the pixel pointer is checked; the planes must hold the sizes the header gives.
  if (!pixels || width <= 0 || height <= 0) return;
  // Green is always byte 1; `blueFirst` only swaps which of bytes 0 and 2 counts as red.
  const int ri = blueFirst ? 2 : 0, bi = blueFirst ? 0 : 2;
  for (int y = 0; y < height; y += 2) {
    bool twoRows = y + 1 < height;
    const std::uint8_t* top = pixels + static_cast<std::size_t>(y) * stride;
    const std::uint8_t* bottom = twoRows ? top + stride : top;
    std::uint8_t* yTop = planes.y + static_cast<std::size_t>(y) * planes.yStride;
    std::uint8_t* yBottom = twoRows ? yTop + planes.yStride : yTop;
    // Chroma row `y / 2`: rows 0 and 1 share chroma row 0, and an odd last row gets a row of its
    // own.
    std::uint8_t* u = planes.u + static_cast<std::size_t>(y / 2) * planes.uStride;
    std::uint8_t* v = planes.v + static_cast<std::size_t>(y / 2) * planes.vStride;
    int x = 0;
#if defined(__SSE2__)
    // An odd bottom row goes entirely through convertPlain, because convertFast always reads two
    // distinct rows.
    if (twoRows) x = convertFast(top, bottom, width, blueFirst, yTop, yBottom, u, v);
#endif
    convertPlain(top, bottom, x, width, ri, bi, yTop, yBottom, u, v, twoRows);
  }
}

}  // namespace mirovale
