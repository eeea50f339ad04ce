#pragma once
// Small pictures for tests, and their files.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/BitmapImage.h"

namespace mirovale::test {

// An opaque picture whose every pixel tells its place.
inline std::unique_ptr<BitmapImage> gradient(int width, int height) {
  auto image = BitmapImage::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
      p[3] = 255;
    }
  }
  return image;
}

inline std::string encoded(const BitmapImage& image, BitmapImageFileType type) {
  auto data = image.representationUsingType(type, {});
  return data ? std::string(data->begin(), data->end()) : std::string();
}
inline std::string pngData(const std::unique_ptr<BitmapImage>& image) { return encoded(*image, BitmapImageFileType::PNG); }
inline std::string tiffData(const std::unique_ptr<BitmapImage>& image) { return encoded(*image, BitmapImageFileType::TIFF); }

// An opaque picture whose pixel at (x, y) has the colour `rgbAt(x, y)` gives (0xRRGGBB).
template <typename RgbAt>
std::unique_ptr<BitmapImage> painted(int width, int height, RgbAt rgbAt) {
  auto image = BitmapImage::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t rgb = rgbAt(x, y);
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
      p[3] = 255;
    }
  }
  return image;
}

// An opaque picture whose top half is one colour and bottom half another: a decoder or scaler
// that turns pictures upside down shows.
inline std::unique_ptr<BitmapImage> halves(int width, int height, std::uint32_t top = 0xff0000, std::uint32_t bottom = 0x0000ff) {
  return painted(width, height, [&](int, int y) { return y < height / 2 ? top : bottom; });
}

// The colours of quarters(): green, red, blue, white.
constexpr std::uint32_t kGreen = 0x00c000, kRed = 0xff0000, kBlue = 0x0000ff, kWhite = 0xffffff;

// An opaque picture in four quarters, green top left, red top right, blue bottom left, white
// bottom right: a picture turned or mirrored shows which way.
inline std::unique_ptr<BitmapImage> quarters(int width, int height) {
  return painted(width, height, [&](int x, int y) {
    bool left = x < width / 2, top = y < height / 2;
    return top ? (left ? kGreen : kRed) : (left ? kBlue : kWhite);
  });
}

// Which of quarters()' colours the pixel is nearest to (each sample within 60).
inline std::uint32_t quarterColourAt(const BitmapImage& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  for (std::uint32_t rgb : {kGreen, kRed, kBlue, kWhite}) {
    auto close = [](int a, int b) { return a - b < 60 && b - a < 60; };
    if (close(p[0], (rgb >> 16) & 0xff) && close(p[1], (rgb >> 8) & 0xff) && close(p[2], rgb & 0xff)) return rgb;
  }
  return 0xdeadbe;
}

// An orientation tag (0x0112) as a camera stores it in a photo's EXIF data: as the SHORT the
// standard gives, or as a LONG.
struct ExifOrientationTag {
  int value;
  bool asLong = false;
};

// A JPEG file with an EXIF segment, as cameras write it: "Exif", two NULs, a TIFF header in
// big-endian byte order ("MM", as most cameras write it) or little-endian ("II"), and a first
// directory holding the tags in that order.
inline std::string withExifTags(const std::string& jpeg, const std::vector<ExifOrientationTag>& tags,
                                bool littleEndian = false) {
  auto number = [&](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
      int shift = 8 * (littleEndian ? i : bytes - 1 - i);
      out += static_cast<char>((value >> shift) & 0xff);
    }
    return out;
  };
  std::string tiff = (littleEndian ? "II" : "MM") + number(42, 2) + number(8, 4);
  tiff += number(static_cast<std::uint32_t>(tags.size()), 2);
  for (const ExifOrientationTag& tag : tags) {
    tiff += number(0x0112, 2) + number(tag.asLong ? 4 : 3, 2) + number(1, 4);
    // The value stands at the start of the entry's last four bytes.
    tiff += tag.asLong ? number(static_cast<std::uint32_t>(tag.value), 4)
                       : number(static_cast<std::uint32_t>(tag.value), 2) + number(0, 2);
  }
  tiff += number(0, 4);  // no further directory
  std::string body = std::string("Exif\0\0", 6) + tiff;
  std::size_t length = body.size() + 2;
  std::string segment = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + body;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The same with one orientation tag, a SHORT.
inline std::string withExifOrientation(const std::string& jpeg, int orientation, bool littleEndian = false) {
  return withExifTags(jpeg, {{orientation}}, littleEndian);
}

// A TIFF file of the picture as libtiff writes it (through the TIFF encoder: RGBA, uncompressed,
// its rows as they are), whose orientation tag (0x0112, SHORT) is set to say how those rows are to
// be shown (1 to 8, as EXIF's). Empty when the file has no such tag to set.
inline std::string tiffFileWithOrientation(const BitmapImage& image, int orientation) {
  std::string file = encoded(image, BitmapImageFileType::TIFF);
  if (file.size() < 8 || (file.compare(0, 2, "II") != 0 && file.compare(0, 2, "MM") != 0)) return "";
  const bool little = file[0] == 'I';
  auto number = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(file[at + (little ? bytes - 1 - i : i)]);
    return v;
  };
  std::size_t directory = number(4, 4);
  if (directory + 2 > file.size()) return "";
  for (std::uint32_t i = 0, count = number(directory, 2); i < count; ++i) {
    std::size_t entry = directory + 2 + i * 12;
    if (entry + 12 > file.size()) break;
    if (number(entry, 2) != 0x0112 || number(entry + 2, 2) != 3) continue;
    file[entry + 8] = static_cast<char>(little ? orientation : 0);
    file[entry + 9] = static_cast<char>(little ? 0 : orientation);
    return file;
  }
  return "";
}

// The BMP headers: file header, 40-byte information header and `colours` palette entries.
inline std::string bmpHeaders(int width, int height, int bits, std::uint32_t compression, std::uint32_t colours,
                              std::size_t pixelBytes) {
  std::size_t offset = 54 + colours * 4;
  std::string out(offset, '\0');
  auto put32 = [&](size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
  auto put16 = [&](size_t at, std::uint16_t v) { std::memcpy(&out[at], &v, 2); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(offset + pixelBytes));
  put32(10, static_cast<std::uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, static_cast<std::uint16_t>(bits));
  put32(30, compression);
  put32(34, static_cast<std::uint32_t>(pixelBytes));
  put32(46, colours);
  return out;
}

// A 24-bit BMP file of the picture, padded to four bytes a row, rows bottom up as most such
// files are or, with `topDown`, top first (a negative height).
inline std::string bmpFileOf(const BitmapImage& image, bool topDown = false) {
  int width = image.pixelsWide(), height = image.pixelsHigh();
  int rowBytes = (width * 3 + 3) & ~3;
  std::string out = bmpHeaders(width, topDown ? -height : height, 24, 0, 0, static_cast<std::size_t>(rowBytes) * height);
  out.resize(54 + static_cast<std::size_t>(rowBytes) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = image.row(topDown ? y : height - 1 - y);
    char* row = &out[54 + y * rowBytes];
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<char>(in[x * 4 + 2]);
      row[x * 3 + 1] = static_cast<char>(in[x * 4 + 1]);
      row[x * 3 + 2] = static_cast<char>(in[x * 4]);
    }
  }
  return out;
}

// A 24-bit BMP file of the gradient.
inline std::string bmpFile(int width, int height) { return bmpFileOf(*gradient(width, height)); }

// An RLE8 or RLE4 BMP file (bits 8 or 4) of a picture of at most 16 colours: each row bottom up
// as runs of one colour, ended by an end-of-line code, the last by the end-of-picture code.
inline std::string rleBmpFile(const BitmapImage& image, int bits) {
  int width = image.pixelsWide(), height = image.pixelsHigh();
  std::vector<std::uint32_t> palette;
  auto colourAt = [&](int x, int y) {
    const std::uint8_t* p = image.row(y) + x * 4;
    std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (palette[i] == rgb) return static_cast<std::uint8_t>(i);
    }
    palette.push_back(rgb);
    return static_cast<std::uint8_t>(palette.size() - 1);
  };
  std::string pixels;
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width;) {
      std::uint8_t index = colourAt(x, y);
      int run = 1;
      while (x + run < width && run < 255 && colourAt(x + run, y) == index) ++run;
      pixels += static_cast<char>(run);
      pixels += static_cast<char>(bits == 4 ? (index << 4) | index : index);
      x += run;
    }
    pixels += y == 0 ? std::string("\0\1", 2) : std::string("\0\0", 2);
  }
  std::string out = bmpHeaders(width, height, bits, bits == 8 ? 1 : 2, static_cast<std::uint32_t>(palette.size()), pixels.size());
  // Stored little-endian, 0x00RRGGBB is the bytes blue, green, red, 0 that a palette entry is.
  for (std::size_t i = 0; i < palette.size(); ++i) std::memcpy(&out[54 + i * 4], &palette[i], 4);
  return out + pixels;
}

inline bool samePixels(const BitmapImage& a, const BitmapImage& b) {
  return a.pixelsWide() == b.pixelsWide() && a.pixelsHigh() == b.pixelsHigh() &&
         std::memcmp(a.bitmapData(), b.bitmapData(), a.byteCount()) == 0;
}

}  // namespace mirovale::test
