#pragma once
// Pictures made smaller by a whole factor, each new pixel the average of a block of factor x
// factor pixels (area averaging): one pass over the picture, reading each pixel once, so a
// large screen can be brought near a small target before a finer scaler does the rest. Works on
// any 4-byte pixel layout, each byte averaged on its own. Any thread.

#include <cstddef>
#include <cstdint>

namespace mirovale {

// The reduced side: blocks at the right and bottom edges may be cut, and count what they hold.
constexpr int reducedSide(int side, int factor) { return factor > 0 ? (side + factor - 1) / factor : side; }

// The largest factor that keeps the reduced picture at least as large as the target (1: none).
int reductionFactor(int width, int height, int targetWidth, int targetHeight);

// Averages `source` (width x height pixels, rows sourceStride bytes apart) into `target`
// (reducedSide(width) x reducedSide(height) pixels, rows targetStride bytes apart). Factors
// from 1 to 16.
void reducePixels(const std::uint8_t* source, std::size_t sourceStride, int width, int height, int factor,
                  std::uint8_t* target, std::size_t targetStride);

}  // namespace mirovale
