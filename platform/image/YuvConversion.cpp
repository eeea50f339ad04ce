#include "platform/image/YuvConversion.h"

#include <algorithm>
#include <vector>

#include "platform/image/PixelReduction.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MIROVALE_HAVE_AVX2_KERNEL 1
#endif

namespace mirovale {

namespace {

// The fixed-point BT.601 studio-range weights, scaled by 256.
inline std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline std::uint8_t blueDifference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline std::uint8_t redDifference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Two rows (the second may be the first again at an odd bottom edge) from column `x` on.
void convertPlain(const std::uint8_t* top, const std::uint8_t* bottom, int x, int width, int ri, int bi,
                  std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v, bool twoRows) {
  for (; x < width; x += 2) {
    int columns = x + 1 < width ? 2 : 1;
    int r = 0, g = 0, b = 0, n = 0;
    for (int i = 0; i < columns; ++i) {
      const std::uint8_t* p = top + (x + i) * 4;
      yTop[x + i] = luma(p[ri], p[1], p[bi]);
      r += p[ri], g += p[1], b += p[bi], ++n;
      if (twoRows) {
        const std::uint8_t* q = bottom + (x + i) * 4;
        yBottom[x + i] = luma(q[ri], q[1], q[bi]);
        r += q[ri], g += q[1], b += q[bi], ++n;
      }
    }
    r = (r + n / 2) / n, g = (g + n / 2) / n, b = (b + n / 2) / n;
    u[x / 2] = blueDifference(r, g, b);
    v[x / 2] = redDifference(r, g, b);
  }
}

#if defined(__SSE2__)
// Eight pixels of two rows at a time; answers the columns done.
int convertFast(const std::uint8_t* top, const std::uint8_t* bottom, int width, bool blueFirst, std::uint8_t* yTop,
                std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  const __m128i low8 = _mm_set1_epi32(0xff);
  const __m128i round = _mm_set1_epi16(128);
  const __m128i lumaOffset = _mm_set1_epi16(16);
  // Channels of 8 pixels as 16-bit lanes.
  auto channels = [&](const std::uint8_t* at, __m128i& r, __m128i& g, __m128i& b) {
    __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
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
    __m128i even = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    __m128i odd = _mm_srai_epi32(a, 16);
    return _mm_packs_epi32(_mm_add_epi32(even, odd), _mm_setzero_si128());
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i r0, g0, b0, r1, g1, b1;
    channels(top + x * 4, r0, g0, b0);
    channels(bottom + x * 4, r1, g1, b1);
    __m128i y0 = lumaOf(r0, g0, b0), y1 = lumaOf(r1, g1, b1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + x), _mm_packus_epi16(y0, y0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + x), _mm_packus_epi16(y1, y1));
    // Averages of each 2 x 2 block, rounded.
    const __m128i two = _mm_set1_epi16(2);
    __m128i r = _mm_srli_epi16(_mm_add_epi16(pairs(_mm_add_epi16(r0, r1)), two), 2);
    __m128i g = _mm_srli_epi16(_mm_add_epi16(pairs(_mm_add_epi16(g0, g1)), two), 2);
    __m128i b = _mm_srli_epi16(_mm_add_epi16(pairs(_mm_add_epi16(b0, b1)), two), 2);
    // Chroma sums stay within signed 16 bits: at most 112 x 255.
    __m128i cb = _mm_sub_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(112)),
                               _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(38)), _mm_mullo_epi16(g, _mm_set1_epi16(74))));
    __m128i cr = _mm_sub_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(112)),
                               _mm_add_epi16(_mm_mullo_epi16(g, _mm_set1_epi16(94)), _mm_mullo_epi16(b, _mm_set1_epi16(18))));
    cb = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(cb, round), 8), round);
    cr = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(cr, round), 8), round);
    __m128i packed = _mm_packus_epi16(cb, cr);  // four U in bytes 0-3, four V in bytes 8-11
    int us = _mm_cvtsi128_si32(packed);
    int vs = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    __builtin_memcpy(u + x / 2, &us, 4);
    __builtin_memcpy(v + x / 2, &vs, 4);
  }
  return x;
}
#endif

#if defined(MIROVALE_HAVE_AVX2_KERNEL)
#define MIROVALE_AVX2 __attribute__((target("avx2")))

// Four reduced pixels from eight source pixels of two rows: each 128-bit lane holds two, as
// 16-bit values in the source's byte order, rounded as reducePixels rounds them.
MIROVALE_AVX2 inline __m256i reducedByTwo(const std::uint8_t* at, std::size_t stride) {
  // Within each group of four pixels, the same byte of pixels 0 and 1, then of 2 and 3, side by
  // side: a multiply-add with ones then sums each horizontal pair into 16 bits.
  const __m256i pairUp = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7,
                                          8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + stride));
  __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, pairUp), ones),
                                 _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, pairUp), ones));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// The same from sixteen source pixels of four rows, each reduced pixel the rounded mean of a
// 4 x 4 block.
MIROVALE_AVX2 inline __m256i reducedByFour(const std::uint8_t* at, std::size_t stride) {
  // Within each group of four pixels, the same byte of all four side by side; two multiply-adds
  // sum them into 32 bits.
  const __m256i quadUp = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                          13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  // Pixels 0-3 and 8-11 in the lanes of the first, 4-7 and 12-15 in those of the second, so that
  // the packing below leaves each lane two neighbouring reduced pixels.
  __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
  for (int r = 0; r < 4; ++r) {
    const std::uint8_t* row = at + r * stride;
    __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + 32), reinterpret_cast<const __m128i*>(row));
    __m256i b =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + 48), reinterpret_cast<const __m128i*>(row + 16));
    first = _mm256_add_epi16(first, _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, quadUp), ones));
    second = _mm256_add_epi16(second, _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, quadUp), ones));
  }
  const __m256i ones16 = _mm256_set1_epi16(1), eight = _mm256_set1_epi32(8);
  first = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(first, ones16), eight), 4);
  second = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(second, ones16), eight), 4);
  return _mm256_packs_epi32(first, second);
}

// The weighted sums of the pixels of a and b (two a lane each), rounded and shifted as the
// formulas do: lane 0 holds a's first two and b's first two, lane 1 the others.
MIROVALE_AVX2 inline __m256i weigh(__m256i a, __m256i b, __m256i weights) {
  __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(a, weights), _mm256_madd_epi16(b, weights));
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(128)), 8);
}

// Three weights for the bytes of each of four pixels; the fourth byte counts for nothing. The
// first and third byte are red and blue in the layout's order.
MIROVALE_AVX2 inline __m256i weights(bool blueFirst, short r, short g, short b) {
  short first = blueFirst ? b : r, third = blueFirst ? r : b;
  return _mm256_setr_epi16(first, g, third, 0, first, g, third, 0, first, g, third, 0, first, g, third, 0);
}

// Averages blocks of 2 x 2 or 4 x 4 pixels of 2 x factor source rows and converts the two
// reduced rows they make, 16 reduced pixels of each at a time, with the same rounding at every
// step as reducePixels and convertToYuv420 (the reduced pixels are rounded to whole values
// before the conversion). Answers the reduced columns done, a multiple of 16 within `width`
// source pixels. The instructions work within 128-bit lanes; the stores put the lanes' results
// in order.
template <int factor>
MIROVALE_AVX2 int reduceToYuvAvx2(const std::uint8_t* source, std::size_t stride, int width, bool blueFirst,
                                  std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  static_assert(factor == 2 || factor == 4);
  auto reduced = [stride](const std::uint8_t* at) __attribute__((target("avx2"))) {
    return factor == 2 ? reducedByTwo(at, stride) : reducedByFour(at, stride);
  };
  const __m256i lumaWeights = weights(blueFirst, 66, 129, 25);
  const __m256i uWeights = weights(blueFirst, -38, -74, 112);
  const __m256i vWeights = weights(blueFirst, 112, -94, -18);
  const __m256i lumaOffset = _mm256_set1_epi32(16);
  const __m256i chromaOffset = _mm256_set1_epi32(128);
  const __m256i two = _mm256_set1_epi16(2);

  int done = 0;
  for (; (done + 16) * factor <= width; done += 16) {
    const std::uint8_t* at = source + static_cast<std::size_t>(done) * factor * 4;
    // Reduced pixels 4i, 4i + 1 in lane 0 and 4i + 2, 4i + 3 in lane 1.
    __m256i top[4], bottom[4];
    for (int i = 0; i < 4; ++i) {
      top[i] = reduced(at + i * factor * 16);
      bottom[i] = reduced(at + factor * stride + i * factor * 16);
    }
    // Lane 0 holds pixels 0 1 4 5 8 9 12 13 of a row, lane 1 pixels 2 3 6 7 10 11 14 15.
    __m256i lumaTop = _mm256_packs_epi32(_mm256_add_epi32(weigh(top[0], top[1], lumaWeights), lumaOffset),
                                         _mm256_add_epi32(weigh(top[2], top[3], lumaWeights), lumaOffset));
    __m256i lumaBottom = _mm256_packs_epi32(_mm256_add_epi32(weigh(bottom[0], bottom[1], lumaWeights), lumaOffset),
                                            _mm256_add_epi32(weigh(bottom[2], bottom[3], lumaWeights), lumaOffset));
    __m256i luma = _mm256_packus_epi16(lumaTop, lumaBottom);
    __m128i low = _mm256_castsi256_si128(luma), high = _mm256_extracti128_si256(luma, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + done), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + done), _mm_unpackhi_epi16(low, high));

    // Each chroma sample from the rounded mean of a 2 x 2 block of reduced pixels: samples
    // 0 2 (4 6) in lane 0 and 1 3 (5 7) in lane 1.
    __m256i blocks[2];
    for (int i = 0; i < 2; ++i) {
      __m256i a = _mm256_add_epi16(top[2 * i], bottom[2 * i]);
      __m256i b = _mm256_add_epi16(top[2 * i + 1], bottom[2 * i + 1]);
      __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
      blocks[i] = _mm256_srli_epi16(_mm256_add_epi16(sum, two), 2);
    }
    __m256i cb = _mm256_add_epi32(weigh(blocks[0], blocks[1], uWeights), chromaOffset);
    __m256i cr = _mm256_add_epi32(weigh(blocks[0], blocks[1], vWeights), chromaOffset);
    // Lane 0 holds samples 0 2 4 6 of U, then of V; lane 1 samples 1 3 5 7.
    __m256i chroma = _mm256_packus_epi16(_mm256_packs_epi32(cb, cr), _mm256_setzero_si256());
    __m128i ordered = _mm_unpacklo_epi8(_mm256_castsi256_si128(chroma), _mm256_extracti128_si256(chroma, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + done / 2), ordered);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + done / 2), _mm_srli_si128(ordered, 8));
  }
  return done;
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Reduced columns from `done` on, `rows` source rows (one or two reduced rows): averaged into
// `band` first, which stays in the cache, then converted.
void reduceAndConvertRest(const std::uint8_t* source, std::size_t stride, int width, int rows, int factor,
                          bool blueFirst, int done, std::vector<std::uint8_t>& band, const YuvPlanes& out) {
  const int reducedWidth = reducedSide(width, factor);
  if (done >= reducedWidth) return;
  const int columns = reducedWidth - done;
  const std::size_t bandStride = static_cast<std::size_t>(columns) * 4;
  reducePixels(source + static_cast<std::size_t>(done) * factor * 4, stride, width - done * factor, rows, factor,
               band.data(), bandStride);
  YuvPlanes rest = out;
  rest.y += done;
  rest.u += done / 2;
  rest.v += done / 2;
  convertToYuv420(band.data(), bandStride, columns, reducedSide(rows, factor), blueFirst, rest);
}

}  // namespace

void convertToYuv420(const std::uint8_t* pixels, std::size_t stride, int width, int height, bool blueFirst,
                     const YuvPlanes& planes) {
  if (!pixels || width <= 0 || height <= 0) return;
  const int ri = blueFirst ? 2 : 0, bi = blueFirst ? 0 : 2;
  for (int y = 0; y < height; y += 2) {
    bool twoRows = y + 1 < height;
    const std::uint8_t* top = pixels + static_cast<std::size_t>(y) * stride;
    const std::uint8_t* bottom = twoRows ? top + stride : top;
    std::uint8_t* yTop = planes.y + static_cast<std::size_t>(y) * planes.yStride;
    std::uint8_t* yBottom = twoRows ? yTop + planes.yStride : yTop;
    std::uint8_t* u = planes.u + static_cast<std::size_t>(y / 2) * planes.uStride;
    std::uint8_t* v = planes.v + static_cast<std::size_t>(y / 2) * planes.vStride;
    int x = 0;
#if defined(__SSE2__)
    if (twoRows) x = convertFast(top, bottom, width, blueFirst, yTop, yBottom, u, v);
#endif
    convertPlain(top, bottom, x, width, ri, bi, yTop, yBottom, u, v, twoRows);
  }
}

void reduceToYuv420(const std::uint8_t* pixels, std::size_t stride, int width, int height, int factor, bool blueFirst,
                    const YuvPlanes& planes) {
  if (!pixels || width <= 0 || height <= 0) return;
  factor = std::clamp(factor, 1, kMaxReductionFactor);
  if (factor == 1) {
    convertToYuv420(pixels, stride, width, height, blueFirst, planes);
    return;
  }
  const int reducedWidth = reducedSide(width, factor);
  const int reducedHeight = reducedSide(height, factor);
  std::vector<std::uint8_t> band(static_cast<std::size_t>(reducedWidth) * 4 * 2);
#if defined(MIROVALE_HAVE_AVX2_KERNEL)
  const bool fast = (factor == 2 || factor == 4) && haveAvx2();
#endif
  // Two reduced rows at a time: the rows one line of chroma samples covers.
  for (int y = 0; y < reducedHeight; y += 2) {
    const int first = y * factor;
    const int rows = std::min(2 * factor, height - first);
    const std::uint8_t* source = pixels + static_cast<std::size_t>(first) * stride;
    YuvPlanes out = planes;
    out.y += static_cast<std::size_t>(y) * planes.yStride;
    out.u += static_cast<std::size_t>(y / 2) * planes.uStride;
    out.v += static_cast<std::size_t>(y / 2) * planes.vStride;
    int done = 0;
#if defined(MIROVALE_HAVE_AVX2_KERNEL)
    if (fast && rows == 2 * factor) {
      auto kernel = factor == 2 ? reduceToYuvAvx2<2> : reduceToYuvAvx2<4>;
      done = kernel(source, stride, width, blueFirst, out.y, out.y + planes.yStride, out.u, out.v);
    }
#endif
    reduceAndConvertRest(source, stride, width, rows, factor, blueFirst, done, band, out);
  }
}

}  // namespace mirovale
