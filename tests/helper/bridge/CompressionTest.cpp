/*
 * Checks compression::compressWithLevel and compression::compressed against zlib's compress2.
 * Their output must be the input length as four little-endian bytes followed by zlib's stream at
 * the clamped level. Empty and incompressible input are covered too, and compression::uncompress
 * must only report that it is not implemented.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "helper/bridge/Compression.h"
#include "support/LogCapture.h"

namespace mirovale {
namespace {

using compression::Bytes;

// zlib's own stream of the input at the level, as the reference.
Bytes zlibStream(const Bytes& input, int level) {
  // compressBound gives the largest stream zlib can produce, so compress2 cannot run out of room;
  // the vector is then cut to the real length.
  uLongf length = compressBound(input.size());
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, input.data(), input.size(), level), Z_OK);
  out.resize(length);
  return out;
}

Bytes withPrefix(std::uint32_t size, const Bytes& stream) {
  // Low byte first: a size of 3 gives 03 00 00 00.
  Bytes out{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
            static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

TEST(Compression, LevelsAreClampedAndTheLengthComesFirst) {
  const Bytes abc{'a', 'b', 'c'};
  struct Case {
    int level;
    int zlibLevel;
  } cases[] = {{-1, 6}, {-1, Z_DEFAULT_COMPRESSION}, {15, 9}, {-5, 0}, {0, 0}, {9, 9}, {1, 1}};
  for (const auto& c : cases) {
    test::LogCapture log;
    auto answer = compression::compressWithLevel(abc, c.level);
    ASSERT_TRUE(answer) << c.level;
    EXPECT_EQ(*answer, withPrefix(3, zlibStream(abc, c.zlibLevel))) << c.level;
    // Each compression call logs one NOT TESTED warning.
    EXPECT_EQ(log.count('W', "NOT TESTED"), 1);
  }
  // Stored, the three bytes stand in the stream as they are.
  EXPECT_EQ(*compression::compressWithLevel(abc, -5),
            (Bytes{3, 0, 0, 0, 0x78, 0x01, 0x01, 0x03, 0x00, 0xfc, 0xff, 'a', 'b', 'c', 0x02, 0x4d, 0x01, 0x27}));
  EXPECT_EQ(compression::compressed(abc), compression::compressWithLevel(abc, -1));
}

TEST(Compression, EmptyInputGivesAZeroLength) {
  auto answer = compression::compressed({});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, withPrefix(0, zlibStream({}, Z_DEFAULT_COMPRESSION)));
}

TEST(Compression, IncompressibleDataFitsTheBufferAndInflatesBack) {
  Bytes input(300000);
  std::mt19937 random(7);
  // Seed 7 gives the same bytes on every run, and random bytes do not shrink, so the stream comes
  // out larger than the input.
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  for (int level : {0, 9}) {
    auto answer = compression::compressWithLevel(input, level);
    ASSERT_TRUE(answer) << level;
    // The prefix is 300000, which is 0x000493E0, written low byte first.
    EXPECT_EQ(Bytes(answer->begin(), answer->begin() + 4), (Bytes{0xe0, 0x93, 0x04, 0x00}));
    Bytes restored(input.size());
    uLongf length = restored.size();
    // The global zlib uncompress, not compression::uncompress; the four prefix bytes are skipped
    // first.
    ASSERT_EQ(::uncompress(restored.data(), &length, answer->data() + 4, answer->size() - 4), Z_OK);
    EXPECT_EQ(restored, input);
  }
}

TEST(Compression, UncompressIsNotBuilt) {
  test::LogCapture log;
  // Refused, with one W line.
  EXPECT_FALSE(compression::uncompress(Bytes{3, 0, 0, 0}));
  EXPECT_EQ(log.count('W', "NOT IMPLEMENTED"), 1);
}

}  // namespace
}  // namespace mirovale
