#include "platform/image/PixelReduction.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirovale {

namespace {

constexpr int kMaxFactor = 16;  // 16 x 16 x 255 still fits the 16-bit sums

// One target row from `rows` source rows, any factor: column sums first, then blocks of them.
void reduceRowPlain(const std::uint8_t* source, std::size_t stride, int width, int rows, int factor,
                    std::uint8_t* out, std::vector<std::uint16_t>& sums) {
  const std::size_t bytes = static_cast<std::size_t>(width) * 4;
  std::fill(sums.begin(), sums.end(), 0);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* row = source + r * stride;
    for (std::size_t i = 0; i < bytes; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
  }
  for (int x = 0, o = 0; x < width; x += factor, ++o) {
    int columns = std::min(factor, width - x);
    std::uint32_t count = static_cast<std::uint32_t>(columns * rows);
    for (int c = 0; c < 4; ++c) {
      std::uint32_t total = 0;
      for (int i = 0; i < columns; ++i) total += sums[(static_cast<std::size_t>(x) + i) * 4 + c];
      out[o * 4 + c] = static_cast<std::uint8_t>((total + count / 2) / count);
    }
  }
}

#if defined(__SSE2__)
// Whole blocks of 2 x 2 or 4 x 4 pixels, four target pixels at a time, the sums kept in 16-bit
// lanes; answers how many target pixels it made (the rest is left to the plain code).
int reduceRowFast(const std::uint8_t* source, std::size_t stride, int width, int factor, std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  // The four byte sums of the two pixels in each half of a 16-byte load, over `factor` rows.
  auto columnSums = [&](const std::uint8_t* at, __m128i& low, __m128i& high) {
    low = high = zero;
    for (int r = 0; r < factor; ++r) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + r * stride));
      low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
      high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
    }
  };
  int made = 0;
  if (factor == 2) {
    // 8 source pixels per row make 4 target pixels.
    const __m128i round = _mm_set1_epi16(2);
    for (; (made + 4) * 2 <= width; made += 4) {
      const std::uint8_t* at = source + static_cast<std::size_t>(made) * 8;
      __m128i l0, h0, l1, h1;
      columnSums(at, l0, h0);
      columnSums(at + 16, l1, h1);
      // Each 16-bit half holds one pixel's sums; adding the halves gives the block's.
      __m128i a = _mm_unpacklo_epi64(_mm_add_epi16(l0, _mm_srli_si128(l0, 8)), _mm_add_epi16(h0, _mm_srli_si128(h0, 8)));
      __m128i b = _mm_unpacklo_epi64(_mm_add_epi16(l1, _mm_srli_si128(l1, 8)), _mm_add_epi16(h1, _mm_srli_si128(h1, 8)));
      a = _mm_srli_epi16(_mm_add_epi16(a, round), 2);
      b = _mm_srli_epi16(_mm_add_epi16(b, round), 2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + made * 4), _mm_packus_epi16(a, b));
    }
  } else if (factor == 4) {
    // 16 source pixels per row make 4 target pixels.
    const __m128i round = _mm_set1_epi16(8);
    for (; (made + 4) * 4 <= width; made += 4) {
      const std::uint8_t* at = source + static_cast<std::size_t>(made) * 16;
      __m128i block[4];
      for (int i = 0; i < 4; ++i) {
        __m128i l, h;
        columnSums(at + i * 16, l, h);
        __m128i s = _mm_add_epi16(l, h);
        block[i] = _mm_add_epi16(s, _mm_srli_si128(s, 8));
      }
      __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(block[0], block[1]), round), 4);
      __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(block[2], block[3]), round), 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + made * 4), _mm_packus_epi16(a, b));
    }
  }
  return made;
}
#else
int reduceRowFast(const std::uint8_t*, std::size_t, int, int, std::uint8_t*) { return 0; }
#endif

}  // namespace

int reductionFactor(int width, int height, int targetWidth, int targetHeight) {
  if (targetWidth <= 0 || targetHeight <= 0) return 1;
  int factor = std::min(width / targetWidth, height / targetHeight);
  return std::clamp(factor, 1, kMaxFactor);
}

void reducePixels(const std::uint8_t* source, std::size_t sourceStride, int width, int height, int factor,
                  std::uint8_t* target, std::size_t targetStride) {
  if (!source || !target || width <= 0 || height <= 0) return;
  factor = std::clamp(factor, 1, kMaxFactor);
  if (factor == 1) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(target + y * targetStride, source + y * sourceStride, static_cast<std::size_t>(width) * 4);
    }
    return;
  }
  std::vector<std::uint16_t> sums(static_cast<std::size_t>(width) * 4);
  for (int y = 0, o = 0; y < height; y += factor, ++o) {
    const std::uint8_t* rows = source + static_cast<std::size_t>(y) * sourceStride;
    std::uint8_t* out = target + static_cast<std::size_t>(o) * targetStride;
    int count = std::min(factor, height - y);
    int made = count == factor ? reduceRowFast(rows, sourceStride, width, factor, out) : 0;
    if (made * factor < width) {
      reduceRowPlain(rows + static_cast<std::size_t>(made) * factor * 4, sourceStride, width - made * factor, count,
                     factor, out + made * 4, sums);
    }
  }
}

}  // namespace mirovale
