// Image files: transparency survives the round trip, large pictures encoded in pieces side by
// side are standard files that another decoder reads alike, damaged data is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "platform/Files.h"
#include "support/KnownScreen.h"
#include "support/Pictures.h"
#include "support/Programs.h"
#include "support/TempFolder.h"

namespace mirovale::test {
namespace {

// A gradient whose alpha falls from opaque at the top to clear at the bottom, premultiplied.
std::unique_ptr<BitmapImage> translucent() {
  auto image = BitmapImage::create(64, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      unsigned a = 255 - y * 8;
      std::uint8_t* p = image->row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x * 4 * a / 255);
      p[1] = static_cast<std::uint8_t>(200 * a / 255);
      p[2] = static_cast<std::uint8_t>(y * 8 * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

TEST(ImageCodecs, TransparencySurvivesPngAndTiff) {
  auto image = translucent();
  for (auto type : {BitmapImageFileType::PNG, BitmapImageFileType::TIFF}) {
    auto data = image->representationUsingType(type, {});
    ASSERT_TRUE(data);
    auto back = BitmapImage::imageRepWithData(data->data(), data->size());
    ASSERT_TRUE(back);
    for (int y = 0; y < 32; y += 5) {
      for (int x = 0; x < 64; x += 7) EXPECT_TRUE(near(pixelAt(*back, x, y), pixelAt(*image, x, y), 2)) << x << "," << y;
    }
  }
}

// The picture as the ffmpeg program decodes the file: red, green, blue, alpha bytes.
std::string decodedElsewhere(const ImageData& data, const char* extension) {
  std::string folder = makeTempFolder();
  std::string path = folder + "/picture" + extension;
  writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  auto raw = runProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  removeTree(folder);
  return raw.value_or("");
}

TEST(ImageCodecs, LargePicturesEncodedInPiecesAreStandardFiles) {
  // Tall enough for several pieces on any machine with more than one processor: a smooth
  // picture with some grain, different in every row, opaque or with alpha.
  const int width = 333, height = 1111;
  std::mt19937 random(3);
  for (bool opaque : {true, false}) {
    auto image = BitmapImage::create(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = image->row(y) + x * 4;
        unsigned a = opaque ? 255 : 128 + (x + y) % 128;
        p[0] = static_cast<std::uint8_t>((x * 255 / width) * a / 255);
        p[1] = static_cast<std::uint8_t>((y * 255 / height) * a / 255);
        p[2] = static_cast<std::uint8_t>((128 + random() % 8) * a / 255);
        p[3] = static_cast<std::uint8_t>(a);
      }
    }
    for (auto type : {BitmapImageFileType::PNG, BitmapImageFileType::JPEG}) {
      if (!opaque && type == BitmapImageFileType::JPEG) continue;
      SCOPED_TRACE(::testing::Message() << (type == BitmapImageFileType::PNG ? "PNG" : "JPEG") << " opaque " << opaque);
      auto data = image->representationUsingType(type, ImageProperties{0.9});
      ASSERT_TRUE(data);
      auto back = BitmapImage::imageRepWithData(data->data(), data->size());
      ASSERT_TRUE(back);
      ASSERT_EQ(back->pixelsWide(), width);
      ASSERT_EQ(back->pixelsHigh(), height);
      std::string other = decodedElsewhere(*data, type == BitmapImageFileType::PNG ? ".png" : ".jpg");
      ASSERT_EQ(other.size(), image->byteCount()) << "another decoder reads the whole picture";
      int tolerance = type == BitmapImageFileType::PNG ? (opaque ? 0 : 2) : 12;
      for (int y = 0; y < height; y += 3) {
        for (int x = 0; x < width; x += 5) {
          Rgba original = pixelAt(*image, x, y);
          ASSERT_TRUE(near(pixelAt(*back, x, y), original, tolerance)) << x << "," << y;
          const auto* q = reinterpret_cast<const std::uint8_t*>(other.data()) + (std::size_t(y) * width + x) * 4;
          Rgba seen{q[0], q[1], q[2], q[3]};
          if (!opaque) {
            // Straight alpha as the file keeps it, premultiplied for the comparison.
            for (int c = 0; c < 3; ++c) seen[c] = static_cast<std::uint8_t>((seen[c] * q[3] + 127) / 255);
          }
          ASSERT_TRUE(near(seen, original, tolerance + 2)) << "elsewhere " << x << "," << y;
        }
      }
    }
  }
}

TEST(ImageCodecs, DamagedOrUnknownDataIsRefused) {
  auto image = translucent();
  std::vector<ImageData> damaged = {{}, {'h', 'e', 'l', 'l', 'o'}};
  for (auto type : {BitmapImageFileType::PNG, BitmapImageFileType::JPEG, BitmapImageFileType::GIF,
                    BitmapImageFileType::TIFF}) {
    auto data = image->representationUsingType(type, {});
    ASSERT_TRUE(data);
    damaged.emplace_back(data->begin(), data->begin() + 24);
  }
  // A PNG header that claims a picture far larger than any screen.
  ImageData huge = *image->representationUsingType(BitmapImageFileType::PNG, {});
  const std::uint8_t side[4] = {0x00, 0x0f, 0xff, 0xff};
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  damaged.push_back(huge);
  // A PNG cut short in its pixel data, and one with a byte of it changed (its checksum fails).
  ImageData whole = *image->representationUsingType(BitmapImageFileType::PNG, {});
  damaged.emplace_back(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  ImageData changed = whole;
  changed[whole.size() / 2] ^= 0x55;
  damaged.push_back(changed);
  for (const auto& data : damaged) {
    EXPECT_FALSE(BitmapImage::imageRepWithData(data.data(), data.size())) << data.size();
    // The check that a PNG is passed on as it is agrees with the decoder.
    EXPECT_FALSE(BitmapImage::isReadablePng(data.data(), data.size())) << data.size();
  }
  EXPECT_TRUE(BitmapImage::isReadablePng(whole.data(), whole.size()));
}

// Whether the picture's top half is near red and its bottom half near blue, away from the
// middle row where a lossy codec blends them.
::testing::AssertionResult redOverBlue(const BitmapImage& image, int tolerance) {
  for (int y = 0; y < image.pixelsHigh(); ++y) {
    if (std::abs(2 * y + 1 - image.pixelsHigh()) < image.pixelsHigh() / 4) continue;
    bool top = y < image.pixelsHigh() / 2;
    for (int x = 0; x < image.pixelsWide(); ++x) {
      const std::uint8_t* p = image.row(y) + x * 4;
      int want[3] = {top ? 255 : 0, 0, top ? 0 : 255};
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - want[c]) > tolerance) {
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << c << " is " << int(p[c]);
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::unique_ptr<BitmapImage> decodeFile(const std::string& data, int minWidth = 0, int minHeight = 0) {
  return BitmapImage::imageRepWithData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), minWidth,
                                       minHeight);
}

TEST(ImageCodecs, PrintJpegsInCmykAndYcckComeOutInTheirColours) {
  // Made with libjpeg from ink values: red over blue, 16 x 16. Files with an Adobe marker store
  // the inks inverted, as print programs write them; the plain one stores them as they are.
  for (const char* name : {"cmyk-adobe.jpg", "ycck-adobe.jpg", "cmyk-plain.jpg"}) {
    SCOPED_TRACE(name);
    auto data = readFile(std::string(MV_SOURCE_DIR "/tests/fixtures/pictures/") + name);
    ASSERT_TRUE(data);
    auto image = decodeFile(*data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelsWide(), 16);
    EXPECT_EQ(image->pixelsHigh(), 16);
    EXPECT_TRUE(image->isOpaque());
    EXPECT_TRUE(redOverBlue(*image, 12));
  }
}

TEST(ImageCodecs, APhotoLargerThanTheLimitIsDecodedAtTheSizeItIsNeededAt) {
  // A 16 x 16 file whose frame header says 12000 x 9000 (108 million pixels): the decoder fills
  // what the data does not hold.
  std::string data = encoded(*halves(16, 16), BitmapImageFileType::JPEG);
  std::size_t frame = data.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  const char size[4] = {static_cast<char>(9000 >> 8), static_cast<char>(9000 & 0xff), static_cast<char>(12000 >> 8),
                        static_cast<char>(12000 & 0xff)};
  data.replace(frame + 5, 4, size, 4);
  EXPECT_FALSE(decodeFile(data)) << "the whole picture is over the limit";
  auto reduced = decodeFile(data, 200, 136);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->pixelsWide(), 1500);
  EXPECT_EQ(reduced->pixelsHigh(), 1125);
}

// The quarters of a picture stored green, red / blue, white (quarters()) as viewers show it with
// each orientation: top left, top right, bottom left, bottom right. 0 and 9 are no orientation.
using Corners = std::array<std::uint32_t, 4>;
Corners uprightCorners(int orientation) {
  switch (orientation) {
    case 2: return {kRed, kGreen, kWhite, kBlue};
    case 3: return {kWhite, kBlue, kRed, kGreen};
    case 4: return {kBlue, kWhite, kGreen, kRed};
    case 5: return {kGreen, kBlue, kRed, kWhite};
    case 6: return {kBlue, kGreen, kWhite, kRed};
    case 7: return {kWhite, kRed, kBlue, kGreen};
    case 8: return {kRed, kWhite, kGreen, kBlue};
    default: return {kGreen, kRed, kBlue, kWhite};
  }
}

// Whether a picture stored 64 x 48 as quarters() came out as viewers show it with the orientation.
::testing::AssertionResult upright(const std::unique_ptr<BitmapImage>& image, int orientation) {
  if (!image) return ::testing::AssertionFailure() << "not decoded";
  bool quarterTurn = orientation >= 5 && orientation <= 8;
  int w = image->pixelsWide(), h = image->pixelsHigh();
  if (w != (quarterTurn ? 48 : 64) || h != (quarterTurn ? 64 : 48)) {
    return ::testing::AssertionFailure() << w << " x " << h;
  }
  Corners seen = {quarterColourAt(*image, w / 4, h / 4), quarterColourAt(*image, 3 * w / 4, h / 4),
                  quarterColourAt(*image, w / 4, 3 * h / 4), quarterColourAt(*image, 3 * w / 4, 3 * h / 4)};
  if (seen == uprightCorners(orientation)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << seen[0] << " " << seen[1] << " " << seen[2] << " " << seen[3];
}

TEST(ImageCodecs, PhotosComeOutUprightAsTheirExifOrientationSays) {
  const std::string stored = encoded(*quarters(64, 48), BitmapImageFileType::JPEG);
  for (bool littleEndian : {false, true}) {
    for (int orientation = 0; orientation <= 9; ++orientation) {
      SCOPED_TRACE(std::string(littleEndian ? "II " : "MM ") + std::to_string(orientation));
      EXPECT_TRUE(upright(decodeFile(withExifOrientation(stored, orientation, littleEndian)), orientation));
    }
  }
  // Stored as viewers read it too: a LONG, and of several tags the last.
  struct Case {
    const char* name;
    std::vector<ExifOrientationTag> tags;
    int shown;
  };
  const Case cases[] = {
      {"LONG", {{6, true}}, 6},
      {"two SHORTs", {{3}, {6}}, 6},
      {"a SHORT, then a LONG", {{8}, {5, true}}, 5},
      {"a LONG, then a SHORT", {{7, true}, {2}}, 2},
  };
  for (const Case& c : cases) {
    for (bool littleEndian : {false, true}) {
      SCOPED_TRACE(std::string(littleEndian ? "II " : "MM ") + c.name);
      EXPECT_TRUE(upright(decodeFile(withExifTags(stored, c.tags, littleEndian)), c.shown));
    }
  }
}

TEST(ImageCodecs, TiffFilesComeOutUprightAsTheirOrientationSays) {
  auto stored = quarters(64, 48);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    EXPECT_TRUE(upright(decodeFile(tiffFileWithOrientation(*stored, orientation)), orientation));
  }
}

TEST(ImageCodecs, AnUprightPhotoIsDecodedAtTheSizeItIsNeededAtAndTurnedAfter) {
  // Stored 1024 x 512, shown 512 x 1024. At least 100 x 200 upright is a quarter of the size:
  // 128 x 256 (the stored picture asked for 100 x 200 would have come out at half the size).
  const std::string file = withExifOrientation(encoded(*quarters(1024, 512), BitmapImageFileType::JPEG), 6);
  auto image = decodeFile(file, 100, 200);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelsWide(), 128);
  EXPECT_EQ(image->pixelsHigh(), 256);
  EXPECT_EQ(quarterColourAt(*image, 96, 64), kGreen) << "the top left of the stored photo is at the top right";
  // Whole, the upright picture is turned in bands side by side: every pixel lands once.
  auto whole = decodeFile(file);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->pixelsWide(), 512);
  ASSERT_EQ(whole->pixelsHigh(), 1024);
  for (int y = 8; y < 1024; y += 16) {
    for (int x = 8; x < 512; x += 16) {
      std::uint32_t expected = y < 512 ? (x < 256 ? kBlue : kGreen) : (x < 256 ? kWhite : kRed);
      ASSERT_EQ(quarterColourAt(*whole, x, y), expected) << x << "," << y;
    }
  }
}

// A GIF file of 256 colours whose pixel (x, y) has the index (3x + 17y) mod 256, every row a
// different one; with `interlaced` its rows stored in the four passes (rows 0, 8, 16, ...;
// 4, 12, ...; 2, 6, ...; 1, 3, ...). The codes are written without compression: a clear code
// before every 254 pixels keeps them 9 bits wide.
std::string gifFile(int width, int height, bool interlaced) {
  auto put16 = [](std::string& out, int v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
  };
  std::string out = "GIF89a";
  put16(out, width);
  put16(out, height);
  out += std::string("\xf7\0\0", 3);
  for (int i = 0; i < 256; ++i) out += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 7)};
  out += ',';
  put16(out, 0);
  put16(out, 0);
  put16(out, width);
  put16(out, height);
  out += static_cast<char>(interlaced ? 0x40 : 0);
  out += '\x08';
  std::vector<int> rows;
  if (interlaced) {
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = start; y < height; y += step) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  std::string codes;
  std::uint32_t bits = 0;
  int count = 0;
  auto code = [&](int c) {
    bits |= static_cast<std::uint32_t>(c) << count;
    for (count += 9; count >= 8; count -= 8, bits >>= 8) codes += static_cast<char>(bits & 0xff);
  };
  int run = 254;
  for (int y : rows) {
    for (int x = 0; x < width; ++x, ++run) {
      if (run == 254) code(256), run = 0;
      code((3 * x + 17 * y) % 256);
    }
  }
  code(257);
  if (count > 0) codes += static_cast<char>(bits & 0xff);
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    std::string block = codes.substr(at, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  return out + std::string("\0;", 2);
}

TEST(ImageCodecs, AnInterlacedGifDecodesRowForRowLikeThePlainOne) {
  for (int height : {3, 37}) {
    SCOPED_TRACE(height);
    auto plain = decodeFile(gifFile(23, height, false));
    auto interlaced = decodeFile(gifFile(23, height, true));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(interlaced);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < 23; ++x) {
        int index = (3 * x + 17 * y) % 256;
        const std::uint8_t* p = plain->row(y) + x * 4;
        ASSERT_EQ(std::vector<int>({p[0], p[1], p[2], p[3]}), std::vector<int>({index, 255 - index, (index * 7) % 256, 255}))
            << x << "," << y;
      }
    }
    EXPECT_TRUE(samePixels(*interlaced, *plain));
  }
}

TEST(ImageCodecs, BmpRowsTopDownBottomUpAndRunLengthEncodedKeepTheirOrientation) {
  auto picture = halves(37, 20);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"bottom-up", bmpFileOf(*picture)},
      {"top-down", bmpFileOf(*picture, true)},
      {"RLE8", rleBmpFile(*picture, 8)},
      {"RLE4", rleBmpFile(*picture, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodeFile(c.file);
    ASSERT_TRUE(image);
    EXPECT_TRUE(samePixels(*image, *picture));
  }
}

}  // namespace
}  // namespace mirovale::test
