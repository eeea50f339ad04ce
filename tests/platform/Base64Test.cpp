/*
 * Checks the base64 codec both ways on fixed vectors, then its 64-character CRLF line breaking,
 * then a decoder that passes over anything outside the alphabet. Decoder is fed texts in pieces of
 * every size and, after finish, must give what decode gives for the whole text. decodedOneByOne
 * states the decoding rule one character at a time and is the reference for random texts with
 * stray characters.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/Base64.h"

namespace mirovale {
namespace {

struct Vector {
  std::string bytes;
  std::string text;
};

TEST(Base64, KnownVectorsBothWays) {
  // Four zero bytes make one full group, AAAA, and one leftover byte, AA==, so padding can follow
  // a complete group.
  const Vector vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(base64::encode(v.bytes), v.text) << v.text;
    EXPECT_EQ(base64::decode(v.text), v.bytes) << v.text;
  }
  std::string every;
  // All 256 byte values must survive encoding, both with and without line breaks.
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  EXPECT_EQ(base64::decode(base64::encode(every)), every);
  EXPECT_EQ(base64::decode(base64::encode(every, base64::LineBreaks::Every64)), every);
}

TEST(Base64, LinesOf64JoinedByCrLfWithNoneAtTheEnd) {
  struct Case {
    size_t bytes;
    std::string lineLengths;
  };
  // Each 48 bytes fill one 64-character line. So 49 bytes give 64 plus the 4 characters of the
  // lone padded byte, and 200 bytes give four full lines plus 8 bytes, which are three groups of
  // 12 characters.
  const Case cases[] = {
      {0, ""}, {1, "4"}, {48, "64"}, {49, "64 4"}, {96, "64 64"}, {97, "64 64 4"}, {200, "64 64 64 64 12"},
  };
  for (const auto& c : cases) {
    std::string bytes(c.bytes, '\0');
    // i * 7 wraps in the char cast, so the bytes vary instead of all being zero.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string text = base64::encode(bytes, base64::LineBreaks::Every64);

    std::string lengths;
    std::string joined;
    size_t at = 0;
    // Splits at each CRLF and steps over its two characters. A trailing CRLF would end the loop
    // with no empty last line, which is why ends_with is checked on its own.
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lengths += (lengths.empty() ? "" : " ") + std::to_string(end - at);
      joined += text.substr(at, end - at);
      at = end == text.size() ? end : end + 2;
    }
    EXPECT_EQ(lengths, c.lineLengths) << c.bytes;
    EXPECT_FALSE(text.ends_with("\r\n")) << c.bytes;
    // With the breaks taken out, the text must equal the unbroken encoding, so breaking only
    // inserts CRLFs.
    EXPECT_EQ(joined, base64::encode(bytes)) << c.bytes;
    EXPECT_EQ(base64::decode(text), bytes) << c.bytes;
  }
}

TEST(Base64, DecoderSkipsEverythingOutsideTheAlphabet) {
  const Vector cases[] = {
      {"hello", "aGVs\r\nbG8="},
      {"hello", " a G V s\tb G 8 = "},
      {"hello", "aGVs*bG8=!!"},
      {"hello", "aGVsbG8"},                                 // without completion
      {"hello", "=aGVsbG8="},                              // a stray completion is skipped
      {"hello", "aGVsbG8=Z"},                              // a lone last character carries no byte
      {"hehe", "aGU=aGU="},                                // padded texts one after the other
      {"hello", std::string("aG\0Vs\xc3\xa9" "bG8=", 12)},    // NUL and bytes outside ASCII
      {"", "===="},
      {"", "!!!!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(base64::decodeInPlace(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, DecodingInPiecesGivesWhatTheWholeTextGives) {
  const std::string texts[] = {"aGVs\r\nbG8=", "=aGVsbG8=Z", "aGU=aGU=", "aG=Vs==bG8", "Zm9vYmFy" "Zg=="};
  for (const auto& text : texts) {
    // Every piece length from 1 to the whole text, so each padding run, CRLF and four-character
    // group is cut at every possible place. finish must then give out the group that is still
    // open.
    for (size_t piece = 1; piece <= text.size(); ++piece) {
      base64::Decoder decoder;
      std::string out;
      for (size_t at = 0; at < text.size(); at += piece) decoder.feed(std::string_view(text).substr(at, piece), out);
      decoder.finish(out);
      EXPECT_EQ(out, base64::decode(text)) << text << " in pieces of " << piece;
    }
  }
}

// The decoding rule character by character, as the codec's comment gives it.
std::string decodedOneByOne(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t group = 0;
  int filled = 0;
  // flush shifts the open group as if all four characters had arrived, then takes filled - 1 bytes
  // from its top. Two characters, 12 bits shifted left by 12, give one byte; a single character
  // gives none.
  auto flush = [&] {
    group <<= 6 * (4 - filled);
    for (int i = 0; i < filled - 1; ++i) out += static_cast<char>((group >> (16 - 8 * i)) & 0xFF);
    group = 0;
    filled = 0;
  };
  for (char c : text) {
    // A '=' closes a group of two or three characters. With none or one open, it is passed over as
    // a stray completion.
    if (c == '=') {
      if (filled >= 2) flush();
      continue;
    }
    auto at = alphabet.find(c);
    // NUL and any character outside the alphabet are passed over and leave the group untouched.
    if (c == '\0' || at == std::string::npos) continue;
    group = (group << 6) | static_cast<std::uint32_t>(at);
    if (++filled == 4) flush();
  }
  if (filled > 0) flush();
  return out;
}

TEST(Base64, BlocksAndStrayCharactersDecodeAsOneByOne) {
  std::mt19937 random(5);
  const std::string strays = "\r\n =*\x80";
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 300, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    std::string text = base64::encode(bytes);
    // Stray characters at random places, more of them in later rounds.
    for (int i = 0; i < round % 20; ++i) text.insert(random() % (text.size() + 1), 1, strays[random() % strays.size()]);
    ASSERT_EQ(base64::decode(text), decodedOneByOne(text)) << text;
    ASSERT_EQ(base64::decodeInPlace(text), decodedOneByOne(text)) << text;
    // Only rounds with no strays are checked against the original bytes, since an inserted '=' can
    // change what decodes.
    if (round % 20 == 0) {
      ASSERT_EQ(base64::decode(text), bytes);
    }
  }
}

}  // namespace
}  // namespace mirovale
