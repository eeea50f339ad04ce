#pragma once
// A quick, one-sided check that a PNG file reads whole, made as its bytes arrive.
//
// whole() is true only for a file that libpng reads to its end without an error (every row, then
// the chunks up to IEND) and whose size BitmapImage allows; false means "not sure", and the
// caller asks libpng. It answers for the common files only: 8 bits a sample, grey, grey and
// alpha, RGB or RGBA, not interlaced, no palette, and ancillary chunks whose reading in libpng
// cannot end in an error. The pixels are inflated by zlib as libpng inflates them, into a small
// scratch buffer that is never held as a picture.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mirovale::codec {

class PngStreamCheck {
 public:
  PngStreamCheck();
  ~PngStreamCheck();
  PngStreamCheck(const PngStreamCheck&) = delete;
  PngStreamCheck& operator=(const PngStreamCheck&) = delete;

  // The next bytes of the file, in pieces of any size (none at all too).
  void feed(const std::uint8_t* data, std::size_t size);
  // After the last piece: true only for a file that reads whole; false means not sure.
  bool whole() const;
  // Whether it can no longer say whole, whatever follows: the rest need not be fed.
  bool givenUp() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mirovale::codec
